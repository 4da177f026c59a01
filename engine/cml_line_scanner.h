// The engine bridge: one engine open at a time, a request in and an outcome out. The update
// bridge runs update sessions; the scan bridge opens its engine once and runs a scan session for
// the scan and for each cleaning, lists and restores the quarantine and keeps the results of all
// its scans. Sessions hold the engine they work on, shared: closing the bridge never takes the
// library away from a session that still runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/quarantine.h"
#include "engine/scan_outcome.h"
#include "engine/scan_request.h"
#include "engine/scan_session.h"
#include "engine/scanner_engine.h"
#include "engine/update_session.h"

namespace qws {

class CmlLineScanner {
 public:
  CmlLineScanner();
  CmlLineScanner(const CmlLineScanner&) = delete;
  CmlLineScanner& operator=(const CmlLineScanner&) = delete;
  ~CmlLineScanner();

  // Set before the bridge is used.
  UpdateEnvironment environment;

  // The update bridge: the update page's whole update, on the calling (worker) thread, with the
  // bar's percentages handed to `progress`. An open bridge is closed first; with
  // EarlierModulesInUse it stays open on the earlier modules.
  UpdateOutcome Update(const UpdateRequest& request, const UpdateProgressSink& progress, std::stop_token stop);

  // The scan bridge. Opens the variant below the work folder, closing an open engine first:
  // 0, 52 (no engine: `failure` tells why), 51 (an exception).
  int OpenScanBridge(const std::wstring& workFolder, bool antiStealth, ScanFailure* failure = nullptr);
  // One scan on the open engine (nothing is scanned without one).
  ScanOutcome Scan(const ScanRequest& request, const ScanProgressSink& progress, std::stop_token stop);
  // The scan page's work: opens the variant the request names and scans; a stop before or
  // during the opening ends it as stopped, without a scan.
  ScanOutcome OpenAndScan(const std::wstring& workFolder, const ScanRequest& request,
                          const ScanProgressSink& progress, std::stop_token stop);
  // The engine's modules were loaded when it opened.
  bool ModulesLoaded() const;
  // A copy of the results of every scan so far, taken under the results lock.
  ScanSummary CopySummary() const;

  // The quarantine of the open engine (UI thread).
  Quarantine& ReadQuarantine();
  bool RestoreFromQuarantine(uint32_t index);
  Quarantine& quarantine() { return quarantine_; }

  // Lets go of the open engine; a session still running keeps it until it ends.
  void Close();
  bool IsOpen() const;

  // The objects of this run whose cleaning ends at the restart, for the restart's scan plan.
  static std::vector<std::u16string>& PathsCleanedAtRestart() { return ScanSession::PathsCleanedAtRestart(); }

 private:
  std::shared_ptr<ScannerEngine> Engine() const;
  void SetEngine(std::shared_ptr<ScannerEngine> engine);

  mutable std::mutex lock_;
  std::shared_ptr<ScannerEngine> engine_;
  const std::shared_ptr<ScanResults> results_ = std::make_shared<ScanResults>();
  // One scan at a time on the engine.
  std::atomic<bool> scanning_{false};
  Quarantine quarantine_;
};

}  // namespace qws
