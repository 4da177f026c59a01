// The watchdog, the retry cycles, stops and the update page's keep-or-discard logic, on scripted
// libraries in real work folders. Attempts are ended by aborting the library's update, or waited
// for when the library cannot abort: never killed.
#include <gtest/gtest.h>

#include <chrono>

#include "base/worker.h"
#include "engine/cml_line_scanner.h"
#include "tests/engine/carried_library.h"
#include "tests/engine/scripted_library_client.h"

namespace qws {
namespace {

using namespace std::chrono_literals;

UpdateRequest In(const std::wstring& folder, bool freshStart = true) {
  UpdateRequest request;
  request.workFolder = folder;
  request.freshStart = freshStart;
  return request;
}

// No proxies are discovered, the watchdog defaults to 90 s, and free space reads as 10 GiB (10 <<
// 30 bytes), so the disk check passes unless a test overrides it.
UpdateEnvironment Quick(const CarriedLibraries& carried, std::chrono::milliseconds watchdog = 90s) {
  UpdateEnvironment environment;
  environment.carried = carried;
  environment.discoverProxies = [] { return std::vector<Proxy>(); };
  environment.watchdog = watchdog;
  environment.freeSpace = [](const std::wstring&) { return 10ull << 30; };
  return environment;
}

// Scripts the same value for the first `calls` calls of one library function as numbered keys:
// calls = 3 sets key.0, key.1 and key.2.
void SetEach(ScriptedLibrary& library, const std::string& key, int calls, long long value) {
  for (int i = 0; i < calls; ++i) library.Set((key + "." + std::to_string(i)).c_str(), value);
}

TEST(UpdateRetries, SuccessEndsAtOneHundredAndEachAttemptClosesItsEngine) {
  ScriptedLibrary library;
  library.Set("progress_total.0", 100);
  library.Set("progress_chunks.0", 2);
  std::vector<int32_t> bar;
  {
    // The session is scoped so that it is destroyed, and its engine closed, before the log and
    // call log are read.
    UpdateSession session(In(library.folder()), Quick(library.carried()), [&](int32_t percent) { bar.push_back(percent); });
    EXPECT_EQ(session.UpdateWithRetries({}), 0);
  }
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 100);
  const std::string log = library.Log();
  EXPECT_NE(log.find("Updating\nUpdate Init\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Update Download\n"), std::string::npos);
  EXPECT_NE(log.find("Update Finalize\n"), std::string::npos);
  EXPECT_NE(log.find("Updated modules version: 23000\n"), std::string::npos);
  // Every scanner_create in the call log was matched by a scanner_destroy, and only the client's
  // own hold still kept the library loaded.
  EXPECT_EQ(library.LiveScanners(), 0);
  EXPECT_TRUE(library.UnloadedOnceReleased());
}

// Attempts whose update never moves: the watchdog ends each, five retries, then the cycle gives
// up. The complete library aborts its update at once; one without the abort export is waited
// for, each attempt's update running to its end before the engine goes.
TEST(UpdateRetries, TheWatchdogEndsStuckAttemptsAndGivesUpAfterFiveRetries) {
  for (const bool canAbort : {true, false}) {
    SCOPED_TRACE(canAbort ? "abort" : "no abort export");
    ScriptedLibrary library(canAbort ? L"scripted_full.dll" : L"scripted_noinfo.dll");
    // Six sleeps cover the first attempt and five retries. With the abort export, the minute-long
    // sleep ends only through the abort. Without it, 800 ms outlasts the 300 ms watchdog but still
    // ends on its own.
    SetEach(library, "update_sleep_ms", 6, canAbort ? 60000 : 800);
    const auto start = std::chrono::steady_clock::now();
    {
      UpdateSession session(In(library.folder()), Quick(library.carried(), 300ms), nullptr);
      EXPECT_EQ(session.UpdateWithRetries({}), 43);
    }
    const std::string log = library.Log();
    EXPECT_EQ(Count(log, "Update timeout and progress <3, Retry update\n"), 5u) << log;
    EXPECT_NE(log.find("'Update timeout and progress <3' occured 5 times, exiting\n"), std::string::npos);
    const std::string calls = library.Calls();
    if (canAbort) {
      // Each of the six attempts logged its update, the abort and the library's report of the
      // aborted update, in that order.
      EXPECT_EQ(Count(calls, "update;abort;update aborted;"), 6u) << calls;
      // Six uninterrupted sleeps would take six minutes, so this bound shows the aborts took
      // effect.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 50s) << "the aborts ended the minute-long updates";
    } else {
      EXPECT_EQ(Count(calls, "update;update slept;"), 6u) << "nothing came between an update and its end: " << calls;
    }
    EXPECT_EQ(library.LiveScanners(), 0);
    EXPECT_TRUE(library.UnloadedOnceReleased());
  }
}

TEST(UpdateRetries, AnAttemptThatProgressesIsNotEnded) {
  ScriptedLibrary library;
  library.Set("progress_total.0", 100);
  library.Set("progress_chunks.0", 1);
  // After its one progress chunk, the update sleeps a second, over three times the 300 ms
  // watchdog; the progress reported before that keeps the attempt from being ended.
  library.Set("update_sleep_after_progress_ms.0", 1000);
  UpdateSession session(In(library.folder()), Quick(library.carried(), 300ms), nullptr);
  // A single attempt, without the retry cycle, returns 0 and records success, and no abort appears
  // in the call log.
  EXPECT_EQ(session.RunUpdateAttempt({}), 0);
  EXPECT_TRUE(session.updateSucceeded());
  EXPECT_EQ(library.Calls().find("abort"), std::string::npos);
}

TEST(UpdateRetries, OldModulesAreKeptOnceThenDeletedThenGivenUp) {
  ScriptedLibrary library;
  // The library reports build 20000 while a Modules folder already holds a file. The session first
  // keeps the old modules, then deletes them, and finally gives up with 45, leaving no Modules
  // folder.
  library.Set("build", 20000);
  CreateDirectoryW((library.folder() + L"\\Modules").c_str(), nullptr);
  test::WriteFileBytes(library.folder() + L"\\Modules\\old.ndb", "x");
  UpdateSession session(In(library.folder()), Quick(library.carried()), nullptr);
  EXPECT_EQ(session.UpdateWithRetries({}), 45);
  const std::string log = library.Log();
  EXPECT_NE(log.find("Old modules - leave modules\n"), std::string::npos);
  EXPECT_NE(log.find("Old modules - delete modules\n"), std::string::npos);
  EXPECT_NE(log.find("'Can not update to actual engine, exiting\n"), std::string::npos);
  EXPECT_FALSE(test::FolderExists(library.folder() + L"\\Modules"));
}

TEST(UpdateRetries, FailuresAreRetriedTwice) {
  {
    test::TempFolder empty;
    // No ScriptedLibrary points the log at this folder, so this block sets it itself and puts it
    // back afterwards.
    SetLogFolder(empty.path());
    // The test program carries no library of its own, so nothing can load; the first try and both
    // retries fail, ending in 32.
    UpdateSession session(In(empty.path()), Quick(test::ProgramLibraries()), nullptr);
    EXPECT_EQ(session.UpdateWithRetries({}), 32) << "no library";
    EXPECT_EQ(Count(test::ReadFileBytes(empty / L"log.txt"), "Retrying Update\n"), 2u);
    SetLogFolder(L".");
  }
  {
    ScriptedLibrary library;
    // Three failing update calls, one per try: the first and its two retries, ending in 44.
    SetEach(library, "update_result", 3, -1);
    SetEach(library, "update_error", 3, 0x9205);
    UpdateSession session(In(library.folder()), Quick(library.carried()), nullptr);
    EXPECT_EQ(session.UpdateWithRetries({}), 44) << "incomplete update";
    EXPECT_EQ(Count(library.Log(), "Retrying Update\n"), 2u);
  }
}

// The update page's work through the bridge, in a real work folder.
class UpdatePageWork : public testing::Test {
 protected:
  // Each test's bridge loads the scripted library through this environment.
  UpdatePageWork() { bridge_.environment = Quick(library_.carried()); }
  void FailEveryUpdate(int calls = 3) {
    SetEach(library_, "update_result", calls, -1);
    SetEach(library_, "update_error", calls, 0x9205);
  }
  void SeedModules() {
    CreateDirectoryW(Modules().c_str(), nullptr);
    test::WriteFileBytes(Modules() + L"\\main.ndb", "earlier modules");
  }
  UpdateOutcome Update(bool freshStart, std::stop_token stop = {}) {
    return bridge_.Update(In(library_.folder(), freshStart), [this](int32_t percent) { bar_.push_back(percent); }, stop);
  }
  std::wstring Modules() const { return library_.folder() + L"\\Modules"; }
  // Declared before bridge_, so the work folder and the client's hold outlive the bridge, which is
  // destroyed first.
  ScriptedLibrary library_;
  CmlLineScanner bridge_;
  std::vector<int32_t> bar_;
};

TEST_F(UpdatePageWork, FreshStartUpdates) {
  EXPECT_EQ(Update(true), UpdateOutcome::Updated);
  ASSERT_FALSE(bar_.empty());
  // The bar starts at 0 and ends at 100, and the bridge does not stay open after a fresh start
  // that updated.
  EXPECT_EQ(bar_.front(), 0);
  EXPECT_EQ(bar_.back(), 100);
  EXPECT_FALSE(bridge_.IsOpen());
}

TEST_F(UpdatePageWork, TooLittleSpaceStopsBeforeAnyDownload) {
  // At 100 MiB (100 << 20) the update ends before the library's update is ever called.
  bridge_.environment.freeSpace = [](const std::wstring&) { return 100ull << 20; };
  EXPECT_EQ(Update(true), UpdateOutcome::NoDiskSpace);
  EXPECT_EQ(library_.Calls().find("update;"), std::string::npos);
}

TEST_F(UpdatePageWork, AFailedUpdateWithoutBackupLeavesNothing) {
  // With no earlier modules to fall back on, the failed update leaves the bridge closed.
  FailEveryUpdate();
  EXPECT_EQ(Update(true), UpdateOutcome::NoUsableModules);
  EXPECT_FALSE(bridge_.IsOpen());
}

// Back on the failed update's message and Scan again: the bridge opened on the earlier modules
// the first time is closed before it opens again, so one scanner lives at a time.
TEST_F(UpdatePageWork, AFailedUpdateFallsBackToTheEarlierModulesOnceEachTime) {
  SeedModules();
  // Six failing calls, because each Update below spends three: the first try and two retries.
  FailEveryUpdate(6);
  EXPECT_EQ(Update(false), UpdateOutcome::EarlierModulesInUse);
  EXPECT_EQ(test::ReadFileBytes(Modules() + L"\\main.ndb"), "earlier modules");
  EXPECT_TRUE(bridge_.IsOpen()) << "the earlier modules stay loaded for the scan";
  EXPECT_EQ(library_.LiveScanners(), 1);

  EXPECT_EQ(Update(false), UpdateOutcome::EarlierModulesInUse);
  EXPECT_EQ(library_.LiveScanners(), 1) << library_.Calls();
  // Each fallback starts a telemetry sender, and all but the latest have been destroyed.
  EXPECT_EQ(Count(library_.Calls(), "ferry_start;"), Count(library_.Calls(), "ferry_destroy;") + 1)
      << "one telemetry sender runs";

  // Closing the bridge destroys the last scanner and releases the library, so only the client's
  // hold is left to drop.
  bridge_.Close();
  EXPECT_EQ(library_.LiveScanners(), 0);
  EXPECT_TRUE(library_.UnloadedOnceReleased());
}

// A stop before the update starts and one while the library downloads: both end the update as
// stopped, the second by aborting the library's update; nothing is retried after a stop.
TEST_F(UpdatePageWork, AStopEndsTheUpdateWheneverItComes) {
  {
    std::stop_source stopped;
    // A token stopped in advance ends the update before the library's update is called.
    stopped.request_stop();
    EXPECT_EQ(Update(true, stopped.get_token()), UpdateOutcome::Stopped);
    EXPECT_EQ(library_.Calls().find("update;"), std::string::npos);
  }
  // The first update call sleeps a minute, so only an abort can end it within the waits below.
  library_.Set("update_sleep_ms.0", 60000);
  UpdateOutcome outcome = UpdateOutcome::Updated;
  Worker worker;
  worker.Start([&](std::stop_token stop) { outcome = Update(true, stop); });
  // The stop is requested only once the library has logged the update's start, so it lands during
  // the download.
  ASSERT_TRUE(test::WaitUntil([&] { return library_.Calls().find("update;") != std::string::npos; }, 30s));
  worker.RequestStop();
  ASSERT_TRUE(worker.WaitFor(30s)) << "the abort ended the minute-long update";
  EXPECT_EQ(outcome, UpdateOutcome::Stopped);
  const std::string calls = library_.Calls();
  EXPECT_NE(calls.find("update;abort;update aborted;"), std::string::npos) << calls;
  // One update call and one Updating line: the stop ended the cycle instead of starting a retry.
  EXPECT_EQ(Count(calls, "update;"), 1u) << "no retry after a stop";
  EXPECT_EQ(Count(library_.Log(), "Updating\n"), 1u);
  EXPECT_EQ(library_.LiveScanners(), 0);
}

}  // namespace
}  // namespace qws
