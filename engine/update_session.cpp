/*
 * Runs one module update. Run backs up or removes the modules of an earlier run and checks free
 * space. UpdateWithRetries then runs up to three cycles of UpdateWithTimeoutRetries, which runs
 * watched attempts through RunUpdateAttempt. Each attempt opens its own engine on a worker in
 * RunAttempt, and UpdateEngine's static callbacks reach the session through g_callbackSession to
 * feed UpdateProgress. The watching thread reads rawPercentage_ and aborts the engine published in
 * attemptEngine_. When the update fails and a backup exists, the backup is copied back and
 * reopened.
 */
#include "engine/update_session.h"

#include <algorithm>
#include <system_error>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/u16.h"
#include "base/worker.h"
#include "engine/engine_codes.h"
#include "net/proxy_candidate.h"
#include "net/proxy_discovery.h"

namespace qws {

namespace {

// The attempt's result while it runs, and what an incomplete update leaves behind.
constexpr int kAttemptRunning = 10;
// Each cycle runs at most six attempts: the first plus five that follow watchdog timeouts.
constexpr int kWatchdogRetries = 5;
// Cycles of UpdateWithRetries; the last one returns its failure instead of retrying.
constexpr int kUpdateCycles = 3;
// The watchdog ends an attempt that has not passed this percentage within its time.
constexpr int32_t kWatchdogProgress = 3;
// How often the watching loop wakes to check elapsed time, progress and a stop.
constexpr std::chrono::milliseconds kWatchdogPoll{100};
constexpr int32_t kComplete = 100;
constexpr uint64_t kUpdateFreeSpaceBytes = 157286400;  // 150 MB
// Module folder paths are cut to this many characters.
constexpr size_t kFolderChars = 1023;

std::wstring Decimal(int64_t value) { return std::to_wstring(value); }

void RemoveTree(const std::wstring& folder) { RecursiveRemoveDirectoryAndAllFiles(true, nullptr, folder); }

bool CopyTree(const std::wstring& from, const std::wstring& to) {
  return CopyDirectoryTree(from, to, false, nullptr, nullptr, nullptr);
}

// The session whose progress the library's update callbacks report: they carry no context of
// their own. Set while an attempt updates; the lock keeps a callback from outliving it.
std::mutex g_callbackLock;
UpdateSession* g_callbackSession = nullptr;

// Binds the callbacks to a session for its lifetime. Because the callbacks hold the same lock, the
// destructor waits for a running callback to finish before clearing the pointer.
class CallbackReceiver {
 public:
  explicit CallbackReceiver(UpdateSession* session) {
    std::lock_guard<std::mutex> lock(g_callbackLock);
    g_callbackSession = session;
  }
  ~CallbackReceiver() {
    std::lock_guard<std::mutex> lock(g_callbackLock);
    g_callbackSession = nullptr;
  }
  CallbackReceiver(const CallbackReceiver&) = delete;
  CallbackReceiver& operator=(const CallbackReceiver&) = delete;
};

}  // namespace

std::vector<Proxy> DiscoverUpdateProxies() {
  std::vector<Proxy> proxies;
  for (const ProxyCandidate& candidate : DiscoverProxiesForUpdate()) {
    // Out-of-range ports are clamped rather than wrapped: 70000 becomes 65535, and -1 becomes 0.
    const int port = std::clamp(candidate.port, 0, 0xFFFF);
    proxies.push_back({candidate.host, static_cast<uint16_t>(port), candidate.userName, candidate.password});
  }
  return proxies;
}

UpdateSession::UpdateSession(UpdateRequest request, UpdateEnvironment environment, UpdateProgressSink progress)
    : request_(std::move(request)), environment_(std::move(environment)), progress_(std::move(progress)) {}

UpdateSession::~UpdateSession() = default;

void UpdateSession::Report(int32_t percent) const {
  if (progress_) progress_(percent);
}

uint64_t UpdateSession::FreeSpace() const {
  // A test-supplied query replaces the volume's real free space.
  return environment_.freeSpace ? environment_.freeSpace(request_.workFolder) : GetFreeDiskSpace(request_.workFolder);
}

UpdateOutcome UpdateSession::Run(std::stop_token stop, std::shared_ptr<ScannerEngine>& keptOpen) {
  Report(0);
  const std::wstring& folder = request_.workFolder;
  // For example, folder "C:\W" gives "C:\W\Modules\", cut to 1023 characters.
  const std::wstring modules = (folder + L"\\Modules\\").substr(0, kFolderChars);
  const std::wstring old = (folder + L"\\OldModules\\").substr(0, kFolderChars);
  bool backup = false;
  bool opened = false;

  // Earlier modules exist: a stale backup is removed first, then the modules are opened to see
  // whether they load.
  if (!request_.freshStart) {
    RemoveTree(old);
    int result = kEngineOk;
    // Opened for the engine build and the backup only: closed before the attempts open their own.
    const std::shared_ptr<ScannerEngine> engine = OpenUpdateBridge(result);
    // A library file that is not ours is no sign of broken modules: they stay as they are.
    if (result == kUpdateLibraryReplaced) return UpdateOutcome::NoUsableModules;
    if (!engine) {
      // Modules that fail to open are discarded, and the update starts from nothing.
      RemoveTree(modules);
    } else {
      opened = true;
      // A backup is taken only with more than 150 MB free; without one, a failed update ends in
      // NoUsableModules.
      if (FreeSpace() > kUpdateFreeSpaceBytes) backup = CopyTree(modules, old);
    }
  }
  // Only when no earlier modules opened, since the update then downloads everything.
  if (!opened && FreeSpace() < kUpdateFreeSpaceBytes) return UpdateOutcome::NoDiskSpace;

  const int result = UpdateWithRetries(stop);
  if (result == kEngineOk) return UpdateOutcome::Updated;
  if (result == kUpdateStopped) return UpdateOutcome::Stopped;
  // No attempt loaded anything: the modules were not touched.
  if (result == kUpdateLibraryReplaced || !backup) return UpdateOutcome::NoUsableModules;
  // Restore: the failed modules are replaced by the backup, which is reopened and handed to the
  // caller; if it won't open, both folders go.
  RemoveTree(modules);
  CopyTree(old, modules);
  int reopened = kEngineOk;
  keptOpen = OpenUpdateBridge(reopened);
  if (keptOpen) return UpdateOutcome::EarlierModulesInUse;
  RemoveTree(modules);
  RemoveTree(old);
  return UpdateOutcome::NoUsableModules;
}

std::shared_ptr<ScannerEngine> UpdateSession::OpenUpdateBridge(int& result) {
  try {
    // The update always runs on the anti-stealth variant.
    ScanFailure why = ScanFailure::None;
    std::shared_ptr<ScannerEngine> engine =
        ScannerEngine::Open({request_.workFolder, true, 0, environment_.updateUrl, environment_.carried}, &why);
    // Maps a missing engine to 33 when the library file was reported replaced, otherwise to 32.
    result = engine ? kEngineOk : why == ScanFailure::LibraryReplaced ? kUpdateLibraryReplaced : kUpdateOpenFailed;
    return engine;
  } catch (...) {
    result = kUpdateOpenException;
    return nullptr;
  }
}

void UpdateSession::UpdateEngine(ScannerEngine& engine, std::stop_token stop) {
  // Callbacks fired during Update report to this session until the function returns.
  const CallbackReceiver receiver(this);
  engine.SetUpdateCallbacks(&OnUpdateEvent, &OnUpdateAmount, &OnUpdateModule);
  // Cleared so a build read in an earlier attempt is not taken for this one.
  g_engineBuild = 0;
  updateSucceeded_ = false;
  updateFailed_ = false;
  uint32_t outFlags = 0;

  if (request_.proxy) engine.ApplyProxy(*request_.proxy);
  uint32_t error = 0;
  int32_t result = engine.Update(outFlags, error);

  // The proxy fallback runs only after a direct -1 and only when the user set no proxy.
  if (result == -1 && !request_.proxy) {
    if (IsConnectionFailure(error)) {
      const std::vector<Proxy> candidates = environment_.discoverProxies ? environment_.discoverProxies() : std::vector<Proxy>();
      for (const Proxy& candidate : candidates) {
        // An update that was ended is not tried again through another proxy.
        if (stop.stop_requested() || error == kErrorAborted) break;
        // A candidate with no host is skipped here, not tried as a direct connection.
        if (candidate.host.empty()) continue;
        WriteLog(L"Update failed (" + Decimal(error) + L"). Trying proxy " + ToWide(ProxyText(candidate)) + L"\r\n");
        engine.ApplyProxy(candidate);
        result = engine.Update(outFlags, error);
        WriteLog(L"finished. ret_update=" + Decimal(result) + L" e_gle=" + Decimal(error) + L"\r\n");
        // -1 with no error or "up to date" counts as success through that proxy.
        if (result == -1 && (error == 0 || error == kErrorUpToDate)) {
          result = 0;
          break;
        }
        if (result == 0) break;
      }
    } else if (error == kErrorModulesDamaged && !stop.stop_requested()) {
      RemoveTree(engine.modulesFolder());
      updateProgress_.Reset();
      result = engine.Update(outFlags, error);
    }
  }

  if (result != 0) {
    // On failure the library's own last error replaces the one Update returned.
    error = engine.table().m_qlxs_get_last_error();
    WriteLog(L"qlxs_scanner_update returned " + Decimal(result) + L" qlxs_gle=" + Decimal(error) + L"\r\n");
  }
  const bool updateOk = result == 0 || (result == -1 && error == kErrorUpToDate);
  bool reloadOk = true;
  // Stored modules must be reloaded; a reload of -1 fails the update even when the download
  // succeeded.
  if (outFlags & kUpdateStoredModules) {
    const int32_t reload = engine.Reload();
    WriteLog(L"qlxs_scanner_reload returned " + Decimal(reload) + L"\r\n");
    reloadOk = reload != -1;
  }
  if (reloadOk && updateOk) updateSucceeded_ = true;
  engine.table().m_qlxs_get_api_version_string();
  if (const auto build = engine.ReadBuild()) {
    g_engineBuild = *build;
    WriteLog(L"g_uiModuleBuild: " + Decimal(*build) + L"\n");
  }
  if (updateSucceeded_)
    ShowProgress(updateProgress_.Finish(progressBase_));
  else
    updateFailed_ = true;
}

// Runs on the attempt's worker. Its result is the open result only, so a failed update shows
// through updateFailed_ and the percentage.
void UpdateSession::RunAttempt(std::stop_token stop) {
  WriteLog(L"Update Init\n");
  int result = kEngineOk;
  std::shared_ptr<ScannerEngine> engine = OpenUpdateBridge(result);
  if (engine) {
    {
      std::lock_guard<std::mutex> lock(attemptLock_);
      // Published under the lock so EndAttempt on the watching thread can abort this engine's
      // update.
      attemptEngine_ = engine;
    }
    WriteLog(L"Update Download\n");
    // A stop made while the engine opened finds it here; a later one aborts its update.
    if (stop.stop_requested())
      updateFailed_ = true;
    else
      UpdateEngine(*engine, stop);
    WriteLog(L"Update Finalize\n");
    {
      std::lock_guard<std::mutex> lock(attemptLock_);
      // Withdrawn before the engine is released; EndAttempt holds its own copy, so an Abort in
      // progress keeps the engine alive.
      attemptEngine_.reset();
    }
    engine.reset();
  }
  attemptResult_ = result;
}

void UpdateSession::EndAttempt() {
  std::shared_ptr<ScannerEngine> engine;
  {
    std::lock_guard<std::mutex> lock(attemptLock_);
    engine = attemptEngine_;
  }
  // Abort is called outside the lock so a slow abort never blocks the attempt's withdrawal.
  if (engine) engine->Abort();
}

int UpdateSession::RunUpdateAttempt(std::stop_token stop) {
  // A monotonic clock: a change of the system time must not fire or starve the watchdog.
  const auto start = std::chrono::steady_clock::now();
  // Stays in place when the attempt never ends, marking it unfinished.
  attemptResult_ = kAttemptRunning;
  // Reset so the watchdog judges this attempt's progress only.
  rawPercentage_ = 0;
  Worker attempt;
  try {
    attempt.Start([this](std::stop_token attemptStop) { RunAttempt(attemptStop); });
  } catch (const std::system_error&) {
    // The worker thread could not be created.
    return kAttemptNotStarted;
  }
  bool timedOut = false;
  while (!attempt.WaitFor(kWatchdogPoll)) {
    // Both conditions are needed: with the 90 s default, an attempt at 2 % after 90 s is ended,
    // but one at 5 % runs on.
    timedOut = std::chrono::steady_clock::now() - start >= environment_.watchdog && rawPercentage_ < kWatchdogProgress;
    if (timedOut || stop.stop_requested()) {
      attempt.RequestStop();
      EndAttempt();
      break;
    }
  }
  // Waits for the worker even after an abort, so no attempt outlives this call.
  attempt.Join();
  if (stop.stop_requested()) return kUpdateStopped;
  if (timedOut) return kAttemptTimedOut;
  if (attemptResult_ != kEngineOk) return attemptResult_;
  // Still returns 0, but marks the attempt incomplete for UpdateWithTimeoutRetries through
  // attemptResult_.
  if (percentageReached() < kComplete || updateFailed_) attemptResult_ = kAttemptRunning;  // incomplete
  return kEngineOk;
}

int UpdateSession::UpdateWithTimeoutRetries(int32_t base, int32_t& percentReached, std::stop_token stop) {
  // The base must be set before the attempt starts, since the callbacks scale by it.
  progressBase_ = base;
  Report(0);
  int result = RunUpdateAttempt(stop);
  for (int retry = 0; result == kAttemptTimedOut; ++retry) {
    if (retry == kWatchdogRetries) return kAttemptTimedOut;
    WriteLog(L"Update timeout and progress <3, Retry update\n");
    result = RunUpdateAttempt(stop);
  }
  if (result != kEngineOk) return result;
  // Reports how far it got so the next cycle can start there; 0 % also counts as incomplete.
  if (attemptResult_ == kAttemptRunning || percentageReached() == 0) {
    percentReached = percentageReached();
    return kUpdateIncomplete;
  }
  percentReached = kComplete;
  WriteLog(L"Updated modules version: " + Decimal(g_engineBuild.load()) + L"\n");
  // 45 when the installed build is below kMinimumEngineBuild.
  return g_engineBuild < kMinimumEngineBuild ? kModulesTooOld : kEngineOk;
}

int UpdateSession::UpdateWithRetries(std::stop_token stop) {
  int32_t base = 0;
  int result = kEngineOk;
  for (int cycle = 0; cycle < kUpdateCycles; ++cycle) {
    if (stop.stop_requested()) return kUpdateStopped;
    WriteLog(L"Updating\n");
    int32_t percentReached = 0;
    try {
      result = UpdateWithTimeoutRetries(base, percentReached, stop);
    } catch (...) {
      result = kUpdateException;
    }
    // Success, a stop and a replaced library end all cycles at once.
    if (result == kEngineOk || result == kUpdateStopped || result == kUpdateLibraryReplaced) return result;
    // Too-old modules: the first cycle retries as they are, the second deletes them first, and the
    // third gives up.
    if (result == kModulesTooOld) {
      if (cycle == 0) {
        WriteLog(L"Old modules - leave modules\n");
      } else if (cycle == 1) {
        WriteLog(L"Old modules - delete modules\n");
        RemoveTree(request_.workFolder + L"\\Modules\\");
      } else {
        WriteLog(L"'Can not update to actual engine, exiting\n");
        return kModulesTooOld;
      }
    } else if (result == kAttemptTimedOut) {
      WriteLog(L"'Update timeout and progress <3' occured 5 times, exiting\n");
      return kAttemptTimedOut;
    } else if (cycle == kUpdateCycles - 1) {
      return result;
    } else {
      WriteLog(L"Retrying Update\n");
    }
    // The next cycle starts where this one reached: from 40, a raw 50 % shows as 40 + 60*50/100 =
    // 70.
    base = percentReached;
  }
  return result;
}

void UpdateSession::ShowProgress(std::optional<int32_t> value) {
  if (!value) return;
  // The watchdog compares the unscaled percentage, so a high base cannot hide a stalled attempt.
  rawPercentage_ = updateProgress_.percentage();
  Report(*value);
}

// The lock keeps the session from being cleared while the callback uses it.
void QLXS_CALL UpdateSession::OnUpdateEvent(uint32_t value, int32_t kind) {
  std::lock_guard<std::mutex> lock(g_callbackLock);
  if (UpdateSession* session = g_callbackSession)
    session->ShowProgress(session->updateProgress_.OnEvent(value, kind, session->progressBase_));
}

void QLXS_CALL UpdateSession::OnUpdateAmount(uint32_t, uint32_t amount) {
  std::lock_guard<std::mutex> lock(g_callbackLock);
  if (UpdateSession* session = g_callbackSession)
    session->ShowProgress(session->updateProgress_.OnAmount(amount, session->progressBase_));
}

// Module notifications do not move the bar.
void QLXS_CALL UpdateSession::OnUpdateModule(uint32_t) {}

}  // namespace qws
