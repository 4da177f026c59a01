// One update of the engine modules, as the update page asks for it: keep or discard the modules
// of an earlier run, watched attempts with retries and the proxy fallback, and the return to the
// earlier modules when the update fails. A session runs once, on one thread; its attempts run on
// workers of their own, which a watchdog or a stop ends cooperatively (the library's running
// update is aborted where the library can, and waited for).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/scanner_engine.h"
#include "engine/update_progress.h"
#include "net/proxy.h"

namespace qws {

using FreeSpaceQuery = std::function<uint64_t(const std::wstring& folder)>;
// Called with the bar's percentage (0..100) whenever it changes, on an update thread.
using UpdateProgressSink = std::function<void(int32_t percent)>;

// The proxies of the browsers' settings, in the order of trial.
std::vector<Proxy> DiscoverUpdateProxies();

// Where the update goes and what it may assume; tests point it elsewhere.
struct UpdateEnvironment {
  std::wstring updateUrl;  // empty: the built-in update server
  // Asked only when a direct update could not connect and no proxy of our own is configured.
  std::function<std::vector<Proxy>()> discoverProxies = DiscoverUpdateProxies;
  // How long an attempt may stay below 3 % before the watchdog ends it.
  std::chrono::milliseconds watchdog{90000};
  FreeSpaceQuery freeSpace;  // empty: the volume's real free space
  // What the library files must hold to be loaded: the program's own copies.
  CarriedLibraries carried = LibrariesCarriedBy();
};

struct UpdateRequest {
  std::wstring workFolder;
  // No modules of an earlier run were found.
  bool freshStart = true;
  // The user's own proxy, when switched on: then no other is tried.
  std::optional<Proxy> proxy;
};

enum class UpdateOutcome {
  Updated,
  NoDiskSpace,          // less than 150 MB free, before any download
  EarlierModulesInUse,  // the update failed; the modules of the earlier run are loaded again
  NoUsableModules,      // the update failed and nothing usable is left
  Stopped,              // the owner asked it to stop
};

class UpdateSession {
 public:
  UpdateSession(UpdateRequest request, UpdateEnvironment environment, UpdateProgressSink progress);
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // The whole update. With EarlierModulesInUse the engine opened on the earlier modules is
  // handed to `keptOpen`.
  UpdateOutcome Run(std::stop_token stop, std::shared_ptr<ScannerEngine>& keptOpen);

  // The steps of the policy, each as the update runs it.
  // Opens the anti-stealth variant below the work folder: 0, 32 (no engine), 33 (the library
  // file is not ours and could not be restored), 31 (an exception).
  std::shared_ptr<ScannerEngine> OpenUpdateBridge(int& result);
  // One complete module update with proxy fallback; its outcome is updateSucceeded/updateFailed.
  void UpdateEngine(ScannerEngine& engine, std::stop_token stop);
  // One watched attempt on a worker: 0, 42 (no thread), 43 (no progress past 3 % within the
  // watchdog time), 47 (stopped) or the attempt's own failure (31, 32).
  int RunUpdateAttempt(std::stop_token stop);
  // Attempts until one is not ended by the watchdog (five retries at most): 0, 43, 44 (update
  // incomplete), 45 (modules older than the current engine), 47 or an attempt's result.
  int UpdateWithTimeoutRetries(int32_t base, int32_t& percentReached, std::stop_token stop);
  // Up to three cycles of the above; none after an attempt that found the library not ours (33).
  int UpdateWithRetries(std::stop_token stop);

  bool updateSucceeded() const { return updateSucceeded_; }
  bool updateFailed() const { return updateFailed_; }
  int32_t percentageReached() const { return updateProgress_.percentage(); }

 private:
  static void QLXS_CALL OnUpdateEvent(uint32_t value, int32_t kind);
  static void QLXS_CALL OnUpdateAmount(uint32_t kind, uint32_t amount);
  static void QLXS_CALL OnUpdateModule(uint32_t moduleIndex);

  void RunAttempt(std::stop_token stop);
  void EndAttempt();
  void ShowProgress(std::optional<int32_t> value);
  void Report(int32_t percent) const;
  uint64_t FreeSpace() const;

  const UpdateRequest request_;
  const UpdateEnvironment environment_;
  const UpdateProgressSink progress_;
  // Written by the library's callbacks on the attempt's thread; read between attempts.
  UpdateProgress updateProgress_;
  // Where the current attempt starts on the bar; set between attempts.
  int32_t progressBase_ = 0;
  // The update's own percentage before scaling, which the watchdog reads.
  std::atomic<int32_t> rawPercentage_{0};
  std::atomic<bool> updateSucceeded_{false};
  std::atomic<bool> updateFailed_{false};
  std::atomic<int> attemptResult_{0};
  // The engine of the running attempt, for a stop to abort its update.
  std::mutex attemptLock_;
  std::shared_ptr<ScannerEngine> attemptEngine_;
};

}  // namespace qws
