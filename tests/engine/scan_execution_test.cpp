// Scans on the scan bridge against the scripted library, over real folders and files: a request
// in, progress snapshots and one outcome out.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "base/u16.h"
#include "base/worker.h"
#include "engine/cml_line_scanner.h"
#include "tests/engine/scripted_library_client.h"

namespace qws {
namespace {

using namespace std::chrono_literals;

// Each test prepares the library variant it scans with, then a small tree of files.
class ScanExecution : public testing::Test {
 protected:
  // Loads the scripted library under the variant's file name (the "_a" one for anti-stealth) and
  // sets the request's anti-stealth option to match. It builds target\clean.txt,
  // target\sub\infected.exe and target\sub\other.txt: three files, of which only the one named
  // "infected" is reported. The restart list is static on the scanner class, so it is emptied
  // here; otherwise an earlier test's entries would show.
  void Prepare(bool antiStealth) {
    library_ = std::make_unique<ScriptedLibrary>(L"scripted_full.dll",
                                                 antiStealth ? L"qlxs_apiW_a.dll" : L"qlxs_apiW.dll");
    request_.options.antiStealth = antiStealth;
    bridge_.environment.carried = library_->carried();
    CreateDirectoryW(Target().c_str(), nullptr);
    CreateDirectoryW((Target() + L"\\sub").c_str(), nullptr);
    test::WriteFileBytes(Target() + L"\\clean.txt", "clean");
    test::WriteFileBytes(Target() + L"\\sub\\infected.exe", "bad");
    test::WriteFileBytes(Target() + L"\\sub\\other.txt", "fine");
    CmlLineScanner::PathsCleanedAtRestart().clear();
  }
  // The folder every test scans. It lies inside the scripted library's folder, and Prepare and the
  // tests build their paths on it.
  std::wstring Target() const { return library_->folder() + L"\\target"; }
  // Replaces the request's targets with the given paths, each converted to UTF-16. "${Memory}"
  // passes through like any other path.
  void Aim(std::initializer_list<std::wstring> targets) {
    std::vector<std::u16string> items;
    for (const std::wstring& target : targets) items.push_back(ToU16(target));
    request_.targets = TargetList(items);
  }
  // Opens the bridge with the same anti-stealth choice the request carries. A non-zero result ends
  // the test at once.
  void Open() { ASSERT_EQ(bridge_.OpenScanBridge(library_->folder(), request_.options.antiStealth), 0); }
  // Runs the request on the calling thread and keeps every progress snapshot in shown_. A
  // default-constructed stop_token has no stop state, so such a scan is never stopped.
  ScanOutcome Scan(std::stop_token stop = {}) {
    return bridge_.Scan(request_, [this](const ScanProgress& progress) { shown_.push_back(progress); }, stop);
  }
  std::unique_ptr<ScriptedLibrary> library_;
  CmlLineScanner bridge_;
  ScanRequest request_;
  std::vector<ScanProgress> shown_;
};

// With the plain variant the bridge walks the tree itself: one report-only scan per file, then a
// clean scan only for the object that was reported infected.
TEST_F(ScanExecution, OwnWalkScansEachFileAndCleansInASecondPass) {
  Prepare(false);
  Open();
  request_.cleanMode = CleanMode::Automatic;
  // The trailing backslash names the folder itself as one target, next to the memory item.
  Aim({L"${Memory}", Target() + L"\\"});
  const ScanOutcome outcome = Scan();
  EXPECT_EQ(outcome.end, ScanEnd::Finished);
  const std::string calls = library_->Calls();
  EXPECT_EQ(calls.find("scan(memory"), std::string::npos) << "memory needs the anti-stealth variant";
  // One log scan for each of the three files that Prepare wrote.
  EXPECT_EQ(Count(calls, "scan(log:"), 3u) << calls;
  EXPECT_EQ(Count(calls, "scan(clean:"), 1u) << "only the infected file is scanned again";
  EXPECT_EQ(calls.find("scan_directory"), std::string::npos);
  // The first figure counts the three scanned objects.
  EXPECT_EQ(outcome.figures, (ScanFigures{3, 1, 1}));
  EXPECT_FALSE(test::FileExists(Target() + L"\\sub\\infected.exe"));

  const ScanSummary& summary = outcome.summary;
  EXPECT_EQ(summary.found, 1);
  EXPECT_EQ(summary.cleaned, 1);
  // 23000 is the scripted library's default "build", which it hands out only for info item 2.
  EXPECT_EQ(summary.engineBuild, 23000);
  EXPECT_NE(summary.threatRecords.find(u"infected.exe*Test.Threat*"), std::u16string::npos)
      << std::string(summary.threatRecords.begin(), summary.threatRecords.end());
  // Deleted at once: nothing is left for a restart to clean.
  EXPECT_TRUE(CmlLineScanner::PathsCleanedAtRestart().empty());
  EXPECT_NE(library_->Log().find("Scanner engine: 23000\r\n"), std::string::npos);

  // The snapshots follow the walk: every file named while it was scanned, the counts growing.
  ASSERT_FALSE(shown_.empty());
  bool namedInfected = false;
  // Starts at 1 so that each snapshot can be compared with the one before it.
  for (size_t i = 1; i < shown_.size(); ++i) {
    EXPECT_GE(shown_[i].figures.filesScanned, shown_[i - 1].figures.filesScanned);
    EXPECT_GE(shown_[i].percent, 0);
    EXPECT_LE(shown_[i].percent, 100);
    namedInfected = namedInfected || shown_[i].currentObject == ToU16(Target() + L"\\sub\\infected.exe");
  }
  EXPECT_TRUE(namedInfected);
  // The last snapshot already carries the final figures of the outcome.
  EXPECT_EQ(shown_.back().figures, outcome.figures);
}

// The request keeps its default clean mode, so the infected file is only reported.
TEST_F(ScanExecution, ReportOnlyScansOnceAndLeavesTheFile) {
  Prepare(false);
  Open();
  Aim({Target() + L"\\sub\\infected.exe"});
  const ScanOutcome outcome = Scan();
  // A single scan call means no clean pass followed the report.
  EXPECT_EQ(Count(library_->Calls(), "scan("), 1u);
  EXPECT_EQ(outcome.figures.threatsFound, 1u);
  EXPECT_EQ(outcome.figures.threatsCleaned, 0u);
  EXPECT_TRUE(test::FileExists(Target() + L"\\sub\\infected.exe"));
  EXPECT_NE(outcome.summary.threatRecords.find(u"*I*"), std::u16string::npos);
}

// The extra file's name holds both "infected" and "restart", so the scripted library reports it
// and also flags a restart.
TEST_F(ScanExecution, AntiStealthHandsFoldersToTheLibraryAndScansMemory) {
  Prepare(true);
  test::WriteFileBytes(Target() + L"\\sub\\restart-infected.dll", "bad");
  Open();
  request_.cleanMode = CleanMode::Automatic;
  Aim({L"${Memory}", Target() + L"\\"});
  const ScanOutcome outcome = Scan();
  const std::string calls = library_->Calls();
  // The memory item reaches qlxs_scan with an empty object, which shows in the log as a path
  // length of 0.
  EXPECT_NE(calls.find("scan(memory:0)"), std::string::npos) << calls;
  EXPECT_EQ(Count(calls, "scan_directory(clean)"), 1u);
  // The library logs "bad callbacks" when the callback count is not 5 or the depth limit is not
  // 0x7FFFFFFF. The check proves the bridge filled in both fields.
  EXPECT_EQ(calls.find("bad callbacks"), std::string::npos);
  // Two threats: infected.exe and restart-infected.dll.
  EXPECT_EQ(outcome.figures, (ScanFigures{4 + 1, 2, 2})) << "four files and the memory item";
  EXPECT_TRUE(outcome.summary.restartRequired);
  EXPECT_EQ(outcome.end, ScanEnd::Finished);
  // The scripted folder scan reports (i+1)*100/files percent after each file, so 100 can only come
  // from the library's own figure.
  EXPECT_TRUE(std::any_of(shown_.begin(), shown_.end(), [](const ScanProgress& p) { return p.percent == 100; }))
      << "the library's own percentages are shown";
}

// Adds 20 files and makes each scan take 30 ms, so the stop requested in the callback arrives
// while there are still files left to walk.
TEST_F(ScanExecution, StopEndsTheScanAfterTheCurrentObject) {
  Prepare(false);
  for (int i = 0; i < 20; ++i) test::WriteFileBytes(Target() + L"\\f" + std::to_wstring(i), "x");
  library_->Set("scan_sleep_ms", 30);
  Open();
  Aim({Target() + L"\\"});
  std::stop_source stop;
  const ScanOutcome outcome = bridge_.Scan(request_, [&](const ScanProgress& progress) {
    if (progress.figures.filesScanned >= 2) stop.request_stop();
  }, stop.get_token());
  EXPECT_EQ(outcome.end, ScanEnd::Stopped);
  EXPECT_EQ(outcome.figures.filesScanned, 2u) << "the object under way was finished, no other begun";
}

// A stop made before the scan begins, or while the engine is still being set up (its modules
// loading), is kept until the scan looks: nothing is scanned.
TEST_F(ScanExecution, AStopDuringTheEngineSetUpOrBeforeTheScanEndsItAsStopped) {
  // Runs both timings in one test. Each round calls Prepare, which loads a fresh library and
  // rebuilds the tree.
  for (const bool duringSetUp : {false, true}) {
    SCOPED_TRACE(duringSetUp ? "during the set-up" : "before the scan");
    Prepare(false);
    // The first reload sleeps 1.5 s, which leaves time to request the stop while the modules are
    // still loading.
    if (duringSetUp) library_->Set("reload_sleep_ms.0", 1500);
    Aim({Target() + L"\\"});
    ScanOutcome outcome;
    Worker worker;
    std::promise<void> asked;
    std::shared_future<void> stopAsked = asked.get_future().share();
    // The shared_future is copied into the worker, so the worker waits on its own handle to the
    // promise the main thread fulfils.
    worker.Start([&, stopAsked](std::stop_token stop) {
      // Before the scan: the stop is made once the engine is open and before the scan starts.
      if (!duringSetUp) {
        ASSERT_EQ(bridge_.OpenScanBridge(library_->folder(), false), 0);
        // Holds the scan back until the main thread has requested the stop. This makes the token
        // already stopped when Scan begins.
        stopAsked.wait();
        outcome = bridge_.Scan(request_, {}, stop);
      } else {
        outcome = bridge_.OpenAndScan(library_->folder(), request_, {}, stop);
      }
    });
    // "reload;" in the call log shows the set-up is under way. The other case waits only until the
    // bridge reports it is open.
    if (duringSetUp)
      ASSERT_TRUE(test::WaitUntil([&] { return library_->Calls().find("reload;") != std::string::npos; }, 20s));
    else
      ASSERT_TRUE(test::WaitUntil([&] { return bridge_.IsOpen(); }, 20s));
    // The stop is requested before the promise is fulfilled. The reverse order would let the
    // before-scan case start scanning first.
    worker.RequestStop();
    asked.set_value();
    ASSERT_TRUE(worker.WaitFor(20s));
    EXPECT_EQ(outcome.end, ScanEnd::Stopped);
    // A default ScanFigures means nothing was counted.
    EXPECT_EQ(outcome.figures, ScanFigures{});
    const std::string calls = library_->Calls();
    EXPECT_EQ(calls.find("scan("), std::string::npos) << calls;
    if (duringSetUp) {
      // The reload ran to its end ("reload slept"), yet no scan followed it.
      EXPECT_NE(calls.find("reload;reload slept;"), std::string::npos) << calls;
    }
    // Closing the bridge lets the next round open it again on the new library.
    bridge_.Close();
  }
}

// The bridge lets go of its engine while a scan runs on it: the scan goes on with the library
// it holds and ends as usual; the library goes when the scan has ended.
TEST_F(ScanExecution, ClosingTheBridgeUnderARunningScanTakesNothingFromIt) {
  // Five more files make eight in all. At 100 ms per scan there is time to close the bridge in the
  // middle of the scan.
  Prepare(false);
  for (int i = 0; i < 5; ++i) test::WriteFileBytes(Target() + L"\\f" + std::to_wstring(i), "x");
  library_->Set("scan_sleep_ms", 100);
  Open();
  Aim({Target() + L"\\"});
  ScanOutcome outcome;
  Worker worker;
  worker.Start([&](std::stop_token stop) { outcome = Scan(stop); });
  // The first log scan in the call log shows the scan has reached the library.
  ASSERT_TRUE(test::WaitUntil([&] { return library_->Calls().find("scan(log") != std::string::npos; }, 20s));
  bridge_.Close();
  EXPECT_FALSE(bridge_.IsOpen());
  EXPECT_EQ(library_->LiveScanners(), 1) << "the scan still holds the engine";
  worker.Join();
  EXPECT_EQ(outcome.end, ScanEnd::Finished);
  // Eight files: the three from Prepare and the five added here.
  EXPECT_EQ(outcome.figures.filesScanned, 8u);
  EXPECT_EQ(outcome.figures.threatsFound, 1u);
  EXPECT_EQ(library_->LiveScanners(), 0) << "released with the scan's end";
  EXPECT_TRUE(library_->UnloadedOnceReleased());
}

// The first scan only reports. Cleaning then targets the one infected path.
TEST_F(ScanExecution, CleaningOneObjectCountsOnlyThatObject) {
  Prepare(false);
  Open();
  Aim({Target() + L"\\"});
  ASSERT_EQ(Scan().figures.threatsFound, 1u);
  const std::u16string infected = ToU16(Target() + L"\\sub\\infected.exe");
  const ScanOutcome cleaned = bridge_.Scan(CleaningRequest(request_, infected), {}, {});
  EXPECT_EQ(cleaned.figures, (ScanFigures{1, 1, 1}));
  // The first scan found 1 and the cleaning scan found the same file again, so the summary adds up
  // to 2.
  EXPECT_EQ(cleaned.summary.found, 2) << "the results gather every scan of the bridge";
  EXPECT_EQ(cleaned.summary.cleaned, 1);
  EXPECT_FALSE(test::FileExists(Target() + L"\\sub\\infected.exe"));
  // For a missing path the scripted ScanOne returns an empty result, so nothing is cleaned.
  EXPECT_EQ(bridge_.Scan(CleaningRequest(request_, infected), {}, {}).figures.threatsCleaned, 0u) << "the file is gone";
}

// A scan that could not run ends as failed with its reason, never as a clean finish.
TEST_F(ScanExecution, WithoutModulesOrEngineTheScanFailsWithItsReason) {
  // No Open: the bridge has no library to scan with.
  Prepare(false);
  Aim({Target() + L"\\"});
  ScanOutcome outcome = Scan();
  EXPECT_EQ(outcome.end, ScanEnd::Failed) << "no engine";
  EXPECT_EQ(outcome.failure, ScanFailure::LibraryNotLoaded);

  // Makes the first reload return -1, so the bridge opens without modules.
  library_->Set("reload_result.0", -1);
  Open();
  EXPECT_FALSE(bridge_.ModulesLoaded());
  outcome = Scan();
  EXPECT_EQ(outcome.end, ScanEnd::Failed);
  EXPECT_EQ(outcome.failure, ScanFailure::ModulesNotLoaded);
  EXPECT_EQ(library_->Calls().find("scan("), std::string::npos);

  outcome = bridge_.OpenAndScan(library_->folder() + L"\\missing", request_, {}, {});
  EXPECT_EQ(outcome.failureCode, 52);
  EXPECT_EQ(outcome.failure, ScanFailure::LibraryNotLoaded);

  // Makes qlxs_scanner_create return null, after setting its last error.
  library_->Set("scanner_create_fails", 1);
  outcome = bridge_.OpenAndScan(library_->folder(), request_, {}, {});
  EXPECT_EQ(outcome.end, ScanEnd::Failed);
  EXPECT_EQ(outcome.failure, ScanFailure::ScannerNotCreated);
}

TEST_F(ScanExecution, ALinkBackToAnAncestorDoesNotMakeTheWalkLoop) {
  Prepare(false);
  const std::wstring loop = Target() + L"\\sub\\back-to-top";
  // Without folder links this test cannot build its loop, so it is skipped.
  if (!test::MakeFolderLink(loop, Target())) GTEST_SKIP() << "folder links are not available here";
  const std::wstring elsewhere = library_->folder() + L"\\elsewhere";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  test::WriteFileBytes(elsewhere + L"\\linked.txt", "x");
  // A second link leads outside the tree. A walk that did not follow links at all would miss
  // linked.txt.
  ASSERT_TRUE(test::MakeFolderLink(Target() + L"\\to-elsewhere", elsewhere));
  Open();
  Aim({Target() + L"\\"});
  // Four files: the three from Prepare plus linked.txt. A walk that went around the loop would
  // count more.
  EXPECT_EQ(Scan().figures.filesScanned, 4u) << "three files of the tree and one behind the other link\n" << library_->Calls();
}

}  // namespace
}  // namespace qws
