/*
 * Holds at most one scanner engine and runs update and scan sessions against it. The engine sits
 * in a shared_ptr guarded by lock_. Readers take a copy through Engine(), and SetEngine swaps it
 * and drops the old one outside the lock, so a running session keeps its engine alive after the
 * bridge closes. Update and OpenScanBridge both close the current engine first and then install
 * whatever they produced. Scans share one ScanResults object, and scanning_ lets only one scan run
 * at a time.
 */
#include "engine/cml_line_scanner.h"

#include "engine/engine_codes.h"

namespace qws {

CmlLineScanner::CmlLineScanner() = default;

CmlLineScanner::~CmlLineScanner() { Close(); }

std::shared_ptr<ScannerEngine> CmlLineScanner::Engine() const {
  std::lock_guard<std::mutex> lock(lock_);
  return engine_;
}

void CmlLineScanner::SetEngine(std::shared_ptr<ScannerEngine> engine) {
  std::shared_ptr<ScannerEngine> earlier;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The previous engine moves into `earlier`, so no reference is dropped while lock_ is held.
    earlier = std::exchange(engine_, std::move(engine));
  }
  // Released outside the lock: the last holder ends the telemetry and unloads the library.
  earlier.reset();
}

void CmlLineScanner::Close() { SetEngine(nullptr); }

bool CmlLineScanner::IsOpen() const { return Engine() != nullptr; }

bool CmlLineScanner::ModulesLoaded() const {
  const std::shared_ptr<ScannerEngine> engine = Engine();
  return engine && engine->modulesLoaded();
}

// If the session throws, the outcome stays NoUsableModules and the engine it kept open is dropped,
// so the bridge ends up closed.
UpdateOutcome CmlLineScanner::Update(const UpdateRequest& request, const UpdateProgressSink& progress,
                                     std::stop_token stop) {
  Close();
  UpdateSession session(request, environment, progress);
  std::shared_ptr<ScannerEngine> keptOpen;
  UpdateOutcome outcome = UpdateOutcome::NoUsableModules;
  try {
    outcome = session.Run(stop, keptOpen);
  } catch (...) {
    keptOpen.reset();
  }
  SetEngine(std::move(keptOpen));
  return outcome;
}

int CmlLineScanner::OpenScanBridge(const std::wstring& workFolder, bool antiStealth, ScanFailure* failure) {
  Close();
  // If Open fails without setting `why`, the failure is reported as LibraryNotLoaded. On success
  // the caller's `failure` is set to None.
  ScanFailure why = ScanFailure::LibraryNotLoaded;
  int result = kScanOpenException;
  try {
    std::shared_ptr<ScannerEngine> engine =
        ScannerEngine::Open({workFolder, antiStealth, kScanLanguageId, environment.updateUrl, environment.carried}, &why);
    result = engine ? kEngineOk : kScanOpenFailed;
    SetEngine(std::move(engine));
  } catch (...) {
    result = kScanOpenException;
  }
  if (failure) *failure = result == kEngineOk ? ScanFailure::None : why;
  return result;
}

ScanOutcome CmlLineScanner::Scan(const ScanRequest& request, const ScanProgressSink& progress, std::stop_token stop) {
  ScanOutcome outcome;
  // A scan asked for while one runs does nothing and ends at once.
  if (scanning_.exchange(true)) {
    // The rejected call's outcome keeps its default end and only carries a copy of the results so
    // far.
    outcome.summary = CopySummary();
    return outcome;
  }
  try {
    if (const std::shared_ptr<ScannerEngine> engine = Engine()) {
      ScanSession session(engine, results_, request);
      outcome = session.Run(stop, progress);
    } else if (stop.stop_requested()) {
      outcome.end = ScanEnd::Stopped;
      outcome.summary = CopySummary();
    } else {
      // Without an engine nothing was scanned: that is no clean result.
      outcome.end = ScanEnd::Failed;
      outcome.failureCode = kScanOpenFailed;
      outcome.failure = ScanFailure::LibraryNotLoaded;
      outcome.summary = CopySummary();
    }
  } catch (...) {
    outcome.end = ScanEnd::Failed;
    outcome.failureCode = kScanException;
    outcome.failure = ScanFailure::ScanBrokeOff;
  }
  scanning_ = false;
  return outcome;
}

ScanOutcome CmlLineScanner::OpenAndScan(const std::wstring& workFolder, const ScanRequest& request,
                                        const ScanProgressSink& progress, std::stop_token stop) {
  ScanOutcome outcome;
  // A stop before opening returns without closing the current engine or loading a new one.
  if (stop.stop_requested()) {
    outcome.end = ScanEnd::Stopped;
    return outcome;
  }
  if (const int opened = OpenScanBridge(workFolder, request.options.antiStealth, &outcome.failure);
      opened != kEngineOk) {
    outcome.end = ScanEnd::Failed;
    outcome.failureCode = opened;
    return outcome;
  }
  return Scan(request, progress, stop);
}

ScanSummary CmlLineScanner::CopySummary() const {
  std::lock_guard<std::mutex> lock(results_->lock);
  return results_->summary;
}

Quarantine& CmlLineScanner::ReadQuarantine() {
  // The temporary shared_ptr from Engine() lives until the end of this statement, so the engine
  // cannot be unloaded while Read uses the raw pointer. With no engine open, Read receives
  // nullptr.
  quarantine_.Read(Engine().get());
  return quarantine_;
}

bool CmlLineScanner::RestoreFromQuarantine(uint32_t index) { return quarantine_.Restore(Engine().get(), index); }

}  // namespace qws
