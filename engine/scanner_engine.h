// An initialised engine: one library variant loaded below a base folder, its global set-up
// filled in, its scanner created and (when the modules load) its telemetry sender started. The
// update and the scans each hold the engine they work on, shared, for as long as they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/library_extraction.h"
#include "engine/scan_outcome.h"
#include "engine/scanner_library.h"
#include "net/proxy.h"

namespace qws {

// The build of the loaded engine modules, one value for the whole program; 0 when unknown.
extern std::atomic<uint32_t> g_engineBuild;

struct EngineConfig {
  std::wstring baseFolder;  // the work folder
  bool antiStealth = false;  // selects the variant "qlxs_apiW_a" over "qlxs_apiW"
  uint32_t languageId = 0;
  std::wstring updateUrl;  // empty: the built-in update server
  // What the variant's file must hold to be loaded: the program's own copies.
  CarriedLibraries carried = LibrariesCarriedBy();
};

class ScannerEngine {
 public:
  // Loads and initialises the engine; null when the library, one of its required exports, the
  // global set-up or the scanner could not be had (each logged as it always was). An engine
  // whose modules did not load is returned: it can still update them.
  // Nothing when the library or its scanner cannot be had; `failure` then tells which.
  static std::shared_ptr<ScannerEngine> Open(const EngineConfig& config, ScanFailure* failure = nullptr);
  // Sends and ends the telemetry, then releases the scanner and the set-up; the library goes
  // with the last of its holders.
  ~ScannerEngine();
  ScannerEngine(const ScannerEngine&) = delete;
  ScannerEngine& operator=(const ScannerEngine&) = delete;

  const ScannerLibrary& library() const { return *library_; }
  const ScannerTable& table() const { return library_->table(); }
  // The modules were loaded when the engine opened (or by a later Reload that succeeded).
  bool modulesLoaded() const { return modulesLoaded_; }
  const std::wstring& modulesFolder() const { return modulesFolder_; }
  // The scanner. Only the thread that drives the engine uses it: an update with a proxy
  // replaces it.
  qlxs_scanner* scanner() const;

  // The library offers the scanner information that carries the build of the loaded modules.
  bool HasBuildInfo() const;
  // That build; none without the information or when the library could not fill it in.
  std::optional<uint32_t> ReadBuild() const;
  int32_t Reload();
  // Registers the update callbacks, again after every change of the scanner.
  void SetUpdateCallbacks(qlxs_update_event_callback event, qlxs_update_amount_callback amount,
                          qlxs_update_module_callback module);
  // Rebuilds the scanner with these proxy values.
  void ApplyProxy(const Proxy& proxy);
  // One module update: the library's result, its out-flags and its last error.
  int32_t Update(uint32_t& outFlags, uint32_t& error);
  // From any thread: makes a running Update return (and every later one on this engine) when
  // the library can; a library without the abort export lets the update run to its end.
  void Abort();

 private:
  ScannerEngine() = default;
  void StartTelemetry();

  std::shared_ptr<const ScannerLibrary> library_;
  GlobalSetupPtr globalSetup_;
  std::wstring modulesFolder_;
  bool modulesLoaded_ = false;
  qlxs_update_event_callback updateEvent_ = nullptr;
  qlxs_update_amount_callback updateAmount_ = nullptr;
  qlxs_update_module_callback updateModule_ = nullptr;
  // Guards the scanner's replacement against an abort from another thread.
  mutable std::mutex scannerLock_;
  ScannerPtr scanner_;
  bool aborted_ = false;
};

}  // namespace qws
