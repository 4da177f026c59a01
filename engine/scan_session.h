// One scan on an open engine: the scan set-up and modes made from the request, the walk over the
// targets, the library's folder scans with their callbacks, the counters and the progress, the
// threat records. A session runs once, on one thread, and holds the engine (and so the library)
// until it has ended; a stop request it is given is never cleared.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/ordered_work.h"
#include "engine/scan_outcome.h"
#include "engine/scan_progress.h"
#include "engine/scan_request.h"
#include "engine/scanner_engine.h"
#include "report/file_fingerprint_win.h"
#include "report/scan_summary.h"
#include "report/threat_recorder.h"
#include "targets/target_system_win.h"

namespace qws {

// The results of every scan of one bridge, read by other threads only as copies under the lock.
struct ScanResults {
  std::mutex lock;
  ScanSummary summary;
};

class ScanSession {
 public:
  ScanSession(std::shared_ptr<ScannerEngine> engine, std::shared_ptr<ScanResults> results, ScanRequest request);
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Scans the request's targets; `progress` hears of every step on this thread.
  ScanOutcome Run(std::stop_token stop, const ScanProgressSink& progress);

  // The objects of this run whose cleaning ends at the restart, for the restart's scan plan.
  static std::vector<std::u16string>& PathsCleanedAtRestart();

 private:
  enum class Walk { Completed, NoModules, NoSetUp, Stopped };
  enum ModeIndex { kLogOnlyMode, kCleanMode, kMemoryMode, kStartupMode, kModeCount };

  // One object: what it is scanned as, and its first scan's result and log.
  struct ObjectScan {
    explicit ObjectScan(std::wstring path) : item(std::move(path)) {}
    std::wstring item;
    ModeIndex mode = kLogOnlyMode;
    bool special = false;  // ${Memory} or ${Startup}: the library finds the objects
    ScanResultPtr result;
    ScanLogListPtr log;
  };
  using ObjectScans = OrderedWork<ObjectScan>;

  Walk ScanTargets();
  bool SetUp();
  unsigned WalkThreads() const;
  bool OwnFolderWalk(const std::wstring& folder, int depth, ObjectScans& scans);
  void LibraryFolderScan(const std::wstring& folder);
  void SingleObjectScan(const std::wstring& item);
  // Shows the object as the one being scanned; false when it is not scanned at all.
  bool Announce(ObjectScan& scan);
  // The first scan: on any thread, as it touches nothing of the session's but the library.
  void FirstScan(ObjectScan& scan) const;
  // Cleaning and the records, in the walk's order.
  void Conclude(ObjectScan& scan);
  void SetCurrentObject(std::wstring_view object);
  void Report();
  bool Stopping() const { return stop_.stop_requested(); }
  ThreatRecorder Recorder();

  static void QLXS_CALL OnScanNotify(int32_t kind, const qlxs_char* text, void* context);
  static void QLXS_CALL OnScanProgress(int32_t percent, void* context);
  static int32_t QLXS_CALL OnScanStopQuery(void* context);
  static int32_t QLXS_CALL OnScanLog(const qlxs_scan_log_list* log, void* context, int32_t event,
                                     int32_t actionCode);

  const std::shared_ptr<ScannerEngine> engine_;
  const std::shared_ptr<ScanResults> results_;
  const ScanRequest request_;
  const ScannerTable& table_;
  std::stop_token stop_;
  const ScanProgressSink* progress_ = nullptr;

  ScanSetupPtr setup_;
  std::array<ScanModePtr, kModeCount> modes_;
  WindowsTargetSystem targetSystem_;
  WindowsFileFingerprinter fingerprinter_;
  ScanProgressCounters counters_;
  ScanProgress shown_;
  // The resolved folders of the own walk from the target down to the folder being walked.
  std::vector<std::wstring> walkStack_;
};

}  // namespace qws
