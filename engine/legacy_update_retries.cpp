// The watchdog and retry policy around module updates.
#include "base/file_utils.h"
#include "base/log.h"
#include "engine/legacy_bridge.h"
#include "engine/engine_codes.h"

namespace qws {

namespace {

// Marks workerState_ while an attempt runs. RunUpdateAttempt also puts it back after an attempt
// that finished below 100 percent or with updateFailed set, and UpdateWithTimeoutRetries turns
// that into 44.
constexpr int kAttemptRunning = 10;
constexpr int kWatchdogRetries = 5;
constexpr int kUpdateCycles = 3;

}  // namespace

// Runs on the attempt's own thread. The engine is updated and shut down only when OpenUpdateBridge
// returned 0. workerState_ is written last, so the waiting loop sees a change only once that work
// is over.
DWORD WINAPI LegacyBridge::AttemptWorker(void* context) {
  auto* bridge = static_cast<LegacyBridge*>(context);
  WriteLog(L"Update Init\n");
  const int result = bridge->OpenUpdateBridge();
  if (result == 0) {
    WriteLog(L"Update Download\n");
    bridge->UpdateEngine();
    WriteLog(L"Update Finalize\n");
    bridge->ShutdownEngine();
  }
  bridge->workerState_ = result;
  return 0;
}

// Returns 42 when the thread cannot be made, 43 when the watchdog killed it, and the bridge's
// nonzero open result as it is. It returns 0 otherwise, and then workerState_ tells a complete
// attempt from an incomplete one.
int LegacyBridge::RunUpdateAttempt() {
  // A monotonic clock: a change of the system time must not fire or starve the watchdog.
  const ULONGLONG start = GetTickCount64();
  workerState_ = kAttemptRunning;
  rawPercentage = 0;
  attemptWorker_.reset(CreateThread(nullptr, 0, &LegacyBridge::AttemptWorker, this, 0, nullptr));
  if (!attemptWorker_) return 42;

  while (workerState_ == kAttemptRunning) {
    if (WaitForSingleObject(attemptWorker_.get(), 100) == WAIT_OBJECT_0) break;
    // The watchdog fires only while raw progress stays below 3: with a 60000 ms limit and
    // rawPercentage 2 after 60 s, the thread is killed. An attempt past 3 is waited for without
    // limit.
    if (GetTickCount64() - start >= watchdogMilliseconds && rawPercentage < 3 &&
        workerState_ == kAttemptRunning) {
      CloseWithWorkerKilled();
      return 43;
    }
  }
  // The loop can end on a changed workerState_ before the thread has exited; this wait makes sure
  // the thread is gone before its handle is reset.
  WaitForSingleObject(attemptWorker_.get(), INFINITE);
  attemptWorker_.reset();
  if (workerState_ != 0) return workerState_;
  if (percentageReached() < 100 || updateFailed) workerState_ = kAttemptRunning;  // incomplete
  return 0;
}

// The thread is stopped before ShutdownEngine, so it is no longer inside the engine while that
// shuts down.
void LegacyBridge::CloseWithWorkerKilled() {
  if (attemptWorker_) {
    SuspendThread(attemptWorker_.get());
    Sleep(100);
    TerminateThread(attemptWorker_.get(), 1);
    attemptWorker_.reset();
  }
  ShutdownEngine();
  criticalSectionsInitialised = false;
}

int LegacyBridge::UpdateWithTimeoutRetries(int32_t base, int32_t& percentReached) {
  progressBase = base;
  progress = 0;
  int result = RunUpdateAttempt();
  // One first attempt and up to five retries: six timeouts in a row return 43.
  for (int retry = 0; result == 43; ++retry) {
    if (retry == kWatchdogRetries) return 43;
    WriteLog(L"Update timeout and progress <3, Retry update\n");
    result = RunUpdateAttempt();
  }
  if (result != 0) return result;
  // An incomplete attempt, or one that reached 0 percent, gives 44. percentReached carries how far
  // it got, and the next cycle uses that as its base.
  if (workerState_ == kAttemptRunning || percentageReached() == 0) {
    percentReached = percentageReached();
    return 44;
  }
  percentReached = 100;
  WriteLog(L"Updated modules version: " + std::to_wstring(g_engineBuild.load()) + L"\n");
  // 45 when the loaded modules are older than kMinimumEngineBuild, even though the download was
  // complete.
  return g_engineBuild < kMinimumEngineBuild ? 45 : 0;
}

int LegacyBridge::UpdateWithRetries(const std::wstring& folder) {
  workFolder = folder;
  int32_t base = 0;
  int result = 0;
  // On 45, cycle 0 keeps the modules, cycle 1 deletes the Modules folder so that cycle 2 downloads
  // afresh, and cycle 2 gives up. 43 ends at once. Other failures, exceptions (46) included, are
  // retried until the last cycle.
  for (int cycle = 0; cycle < kUpdateCycles; ++cycle) {
    WriteLog(L"Updating\n");
    int32_t percentReached = 0;
    try {
      result = UpdateWithTimeoutRetries(base, percentReached);
    } catch (...) {
      result = 46;
    }
    if (result == 0) {
      progress = 1000;
      return 0;
    }
    if (result == 45) {
      if (cycle == 0) {
        WriteLog(L"Old modules - leave modules\n");
      } else if (cycle == 1) {
        WriteLog(L"Old modules - delete modules\n");
        RecursiveRemoveDirectoryAndAllFiles(true, nullptr, workFolder + L"\\Modules\\");
      } else {
        WriteLog(L"'Can not update to actual engine, exiting\n");
        return 45;
      }
    } else if (result == 43) {
      WriteLog(L"'Update timeout and progress <3' occured 5 times, exiting\n");
      return 43;
    } else if (cycle == kUpdateCycles - 1) {
      return result;
    } else {
      WriteLog(L"Retrying Update\n");
    }
    // After a 45 this is 100, which was set before the build check. After 42 or an open failure it
    // stays 0.
    base = percentReached;
  }
  return result;
}

}  // namespace qws
