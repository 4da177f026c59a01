/*
 * Drives the qlxs scanner library directly. It loads one of two library variants, binds its
 * exports through QWS_SCANNER_EXPORTS and fills a global setup with the work folders, update URL
 * and proxy before creating a scanner. It reloads modules, reads the engine build and starts the
 * telemetry (ferry) thread. ShutdownEngine tears this down in reverse order. UpdateEngine runs an
 * update with fallbacks: discovered proxies after connection failures, or a wiped module folder
 * after damaged modules. The library's C progress callbacks carry no context, so they reach the
 * current bridge through the static s_updateBridge and feed updateProgress_.
 */
#include "engine/legacy_bridge.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "base/endpoints.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/u16.h"
#include "engine/engine_codes.h"
#include "net/proxy_candidate.h"
#include "net/proxy_discovery.h"

namespace qws {

std::atomic<LegacyBridge*> LegacyBridge::s_updateBridge{nullptr};

namespace {

// Copies as much of `text` as fits, always terminated.
void CopyText(qlxs_char* target, size_t capacity, std::wstring_view text) {
  // `capacity` must be at least 1. Longer text is cut to capacity - 1 characters, leaving room for
  // the terminator.
  const size_t length = std::min(text.size(), capacity - 1);
  std::wmemcpy(target, text.data(), length);
  target[length] = L'\0';
}

void CopyFolder(qlxs_char* target, const std::wstring& base, const wchar_t* suffix) {
  // The combined text is cut again by CopyText, so a base near the limit loses part or all of the
  // suffix.
  CopyText(target, QLXS_FOLDER_CHARS, base.substr(0, QLXS_FOLDER_CHARS - 1) + suffix);
}

std::wstring Decimal(int64_t value) { return std::to_wstring(value); }

}  // namespace

std::vector<UpdateProxy> DiscoverLegacyUpdateProxies() {
  std::vector<UpdateProxy> proxies;
  for (const ProxyCandidate& candidate : DiscoverProxiesForUpdate()) {
    // Negative candidate ports become 0 before the conversion to unsigned.
    proxies.push_back({ToWide(candidate.host), static_cast<uint32_t>(std::max(candidate.port, 0)),
                       ToWide(candidate.userName), ToWide(candidate.password), ToWide(CandidateText(candidate))});
  }
  return proxies;
}

LegacyBridge::LegacyBridge() : discoverProxies(&DiscoverLegacyUpdateProxies) {}

LegacyBridge::~LegacyBridge() {
  ShutdownEngine();
  LegacyBridge* self = this;
  // Clears the static pointer only if it still points to this bridge, leaving a bridge registered
  // later untouched.
  s_updateBridge.compare_exchange_strong(self, nullptr);
}

bool LegacyBridge::LoadScannerLibrary(const wchar_t* folder) {
  std::wstring path;
  // The name has no extension, so LoadLibraryW appends ".dll". The anti-stealth setting chooses
  // the "_a" variant.
  if (folder) path = std::wstring(folder) + L"\\" + (settings.antiStealth ? L"qlxs_apiW_a" : L"qlxs_apiW");
  library_.reset(LoadLibraryW(path.c_str()));
  if (!library_) {
    WriteLog(L"LegacyBridge cannot load dll:" + path + L" " + LastErrorText() + L"\r\n");
    return false;
  }
  bool complete = true;
// Each export is looked up by its own name. A missing required export makes the result false, but
// the library stays loaded and the exports that were found stay bound.
#define QWS_BIND_ENTRY(name, required)                                              \
  m_##name = reinterpret_cast<decltype(m_##name)>(                                  \
      reinterpret_cast<void*>(GetProcAddress(library_.get(), #name)));              \
  if (required && !m_##name) complete = false;
  QWS_SCANNER_EXPORTS(QWS_BIND_ENTRY)
#undef QWS_BIND_ENTRY
  return complete;
}

// Every step checks its pointer and nulls it afterwards, so calling this again, or on a half-built
// engine, is harmless. The order is setup and modes, then telemetry and scanner, then global
// setup. The library comes last, because each step calls into it.
void LegacyBridge::ShutdownEngine() {
  if (scanSetup_ && m_qlxs_scan_setup_destroy) m_qlxs_scan_setup_destroy(scanSetup_);
  scanSetup_ = nullptr;
  for (auto*& mode : scanModes_) {
    if (mode && m_qlxs_scan_mode_destroy) m_qlxs_scan_mode_destroy(mode);
    mode = nullptr;
  }
  if (scanner_) {
    StopTelemetry();
    if (m_qlxs_scanner_destroy) m_qlxs_scanner_destroy(scanner_);
    scanner_ = nullptr;
  }
  if (globalSetup_ && m_qlxs_global_setup_destroy) m_qlxs_global_setup_destroy(globalSetup_);
  globalSetup_ = nullptr;
  if (library_) {
    library_.reset();
#define QWS_CLEAR_ENTRY(name, required) m_##name = nullptr;
    // Clearing the function pointers keeps later calls from reaching an unloaded library.
    QWS_SCANNER_EXPORTS(QWS_CLEAR_ENTRY)
#undef QWS_CLEAR_ENTRY
  }
}

bool LegacyBridge::InitEngine(const std::wstring& baseFolder) {
  // Suppresses the system's critical-error and missing-file dialog boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  stopRequested = false;
  g_engineBuild = 0;

  if (!LoadScannerLibrary(baseFolder.c_str())) return false;
  globalSetup_ = m_qlxs_global_setup_create();
  if (!globalSetup_) return false;
  globalSetup_->flags = 0;
  m_qlxs_set_language(settings.languageId);

  CopyText(globalSetup_->base_folder, QLXS_FOLDER_CHARS, baseFolder);
  CopyFolder(globalSetup_->modules_folder, baseFolder, L"\\Modules\\");
  CopyFolder(globalSetup_->quarantine_folder, baseFolder, L"\\Quarantine\\");
  CopyFolder(globalSetup_->ferry_cache_folder, baseFolder, L"\\Ferry_Cache\\");
  CreateDirectoryW(globalSetup_->ferry_cache_folder, nullptr);
  CopyText(globalSetup_->update_url, QLXS_URL_CHARS,
           updateUrlOverride.empty() ? ToWide(EndpointUrl(kUpdateEndpoint, u"/download/engineqws3/"))
                                     : updateUrlOverride);

  scanner_ = m_qlxs_scanner_create(globalSetup_, kScannerVersion);
  if (!scanner_) {
    WriteLog(L"can not get scanner. e_gle=" + Decimal(m_qlxs_get_last_error()) + L"\r\n");
    return false;
  }
  // A failed reload still returns true: the scanner exists but its modules did not load. In that
  // case the build stays 0 and no telemetry is started.
  updateSucceeded = m_qlxs_scanner_reload(scanner_) == 0;
  if (!updateSucceeded) return true;
  ReadEngineBuild(false);
  StartTelemetry();
  return true;
}

void LegacyBridge::ReadEngineBuild(bool logIt) {
  if (!m_qlxs_scanner_info_list_count || !m_qlxs_scanner_info_list_item) return;
  // Returns with g_engineBuild unchanged when either export is missing, the list is too short or
  // the item call fails.
  if (m_qlxs_scanner_info_list_count() < 2) return;
  qlxs_scanner_info info{};
  if (m_qlxs_scanner_info_list_item(scanner_, 2, &info) != 0) return;
  g_engineBuild = info.build;
  if (logIt) WriteLog(L"g_uiModuleBuild: " + Decimal(info.build) + L"\n");
}

void LegacyBridge::StartTelemetry() {
  WriteLog(L"Call m_qlxs_ferry_setup_create\n");
  // The ferry settings are copied, the send delay is set to 0 in the copy, and the copy is applied
  // only after the ferry and its send thread exist. A failed ferry creation ends here without
  // starting the thread.
  qlxs_ferry_setup copy = m_qlxs_ferry_setup_create();
  WriteLog(L"Call m_qlxs_ferry_create\n");
  if (m_qlxs_ferry_create(scanner_) != 0) return;
  WriteLog(L"m_qlxs_ferry_create OK\n");
  WriteLog(L"Call m_qlxs_ferry_start_send_thread\n");
  m_qlxs_ferry_start_send_thread(scanner_);
  copy.send_delay_seconds = 0;
  WriteLog(L"Call m_qlxs_ferry_setup_set\n");
  WriteLog(m_qlxs_ferry_setup_set(scanner_, &copy) == 0 ? L"m_qlxs_ferry_setup_set OK\n"
                                                        : L"m_qlxs_ferry_setup_set ERROR\n");
}

void LegacyBridge::StopTelemetry() {
  WriteLog(L"Call m_qlxs_ferry_send\n");
  // Sends whatever is pending before the ferry is destroyed.
  if (m_qlxs_ferry_send) m_qlxs_ferry_send(scanner_);
  WriteLog(L"Call m_qlxs_ferry_destroy\n");
  if (m_qlxs_ferry_destroy) m_qlxs_ferry_destroy(scanner_);
}

void LegacyBridge::RegisterUpdateCallbacks() {
  // The callbacks are static functions, so they locate the bridge through s_updateBridge rather
  // than through the scanner.
  m_qlxs_scanner_set_update_callbacks(scanner_, &OnUpdateEvent, &OnUpdateAmount, &OnUpdateModule);
}

void LegacyBridge::ApplyProxy(const std::wstring& host, uint32_t port, const std::wstring& user,
                                const std::wstring& password) {
  // The proxy settings live in globalSetup_ and are read when a scanner is created, so the scanner
  // is rebuilt. The new scanner then needs its modules reloaded and the callbacks registered
  // again. If creation fails, scanner_ stays null and UpdateOnce then returns -1.
  m_qlxs_scanner_destroy(scanner_);
  CopyText(globalSetup_->proxy_host, QLXS_PROXY_HOST_CHARS, host);
  globalSetup_->proxy_port = port;
  CopyText(globalSetup_->proxy_user, QLXS_PROXY_TEXT_CHARS, user);
  CopyText(globalSetup_->proxy_password, QLXS_PROXY_TEXT_CHARS, password);
  scanner_ = m_qlxs_scanner_create(globalSetup_, kScannerVersion);
  if (!scanner_) return;
  m_qlxs_scanner_reload(scanner_);
  RegisterUpdateCallbacks();
}

int32_t LegacyBridge::UpdateOnce(uint32_t& outFlags, uint32_t& error) {
  // The 1 passed here is not explained by the code. With no scanner the result is -1, and the
  // library's last error is still read.
  const int32_t result = scanner_ ? m_qlxs_scanner_update(scanner_, 1, &outFlags) : -1;
  error = m_qlxs_get_last_error();
  return result;
}

void LegacyBridge::UpdateEngine() {
  if (!scanner_) {
    updateFailed = true;
    return;
  }
  RegisterUpdateCallbacks();
  g_engineBuild = 0;
  updateSucceeded = false;
  updateFailed = false;
  uint32_t outFlags = 0;

  if (settings.proxyEnabled) {
    ApplyProxy(settings.proxyHost, static_cast<uint32_t>(wcstoul(settings.proxyPort.c_str(), nullptr, 10)),
               settings.proxyUserName, settings.proxyPassword);
  }
  uint32_t error = 0;
  int32_t result = UpdateOnce(outFlags, error);

  // Fallbacks run only after a failure without a configured proxy. Connection failures try each
  // discovered proxy in turn; damaged stored modules get a wiped module folder and one more
  // attempt.
  if (result == -1 && !settings.proxyEnabled) {
    if (IsConnectionFailure(error)) {
      const std::vector<UpdateProxy> candidates = discoverProxies ? discoverProxies() : std::vector<UpdateProxy>();
      for (const UpdateProxy& candidate : candidates) {
        if (candidate.host.empty()) continue;
        WriteLog(L"Update failed (" + Decimal(error) + L"). Trying proxy " + candidate.text + L"\r\n");
        ApplyProxy(candidate.host, candidate.port, candidate.userName, candidate.password);
        result = UpdateOnce(outFlags, error);
        WriteLog(L"finished. ret_update=" + Decimal(result) + L" e_gle=" + Decimal(error) + L"\r\n");
        // A -1 whose error is 0 or kErrorUpToDate counts as success and ends the proxy loop, just
        // like a result of 0.
        if (result == -1 && (error == 0 || error == kErrorUpToDate)) {
          result = 0;
          break;
        }
        if (result == 0) break;
      }
    } else if (error == kErrorModulesDamaged) {
      RecursiveRemoveDirectoryAndAllFiles(true, nullptr, globalSetup_->modules_folder);
      updateProgress_.Reset();
      result = UpdateOnce(outFlags, error);
    }
  }

  if (result != 0) {
    error = m_qlxs_get_last_error();
    WriteLog(L"qlxs_scanner_update returned " + Decimal(result) + L" qlxs_gle=" + Decimal(error) + L"\r\n");
  }
  // For example, result -1 with error 0xD003 (kErrorUpToDate) still counts as a successful update.
  const bool updateOk = result == 0 || (result == -1 && error == kErrorUpToDate);
  bool reloadOk = true;
  // Bit 1 is kUpdateStoredModules: new modules were written and must be loaded. A reload of -1
  // fails the whole update even when the download succeeded.
  if (outFlags & 1) {
    const int32_t reload = scanner_ ? m_qlxs_scanner_reload(scanner_) : -1;
    WriteLog(L"qlxs_scanner_reload returned " + Decimal(reload) + L"\r\n");
    reloadOk = reload != -1;
  }
  if (reloadOk && updateOk) updateSucceeded = true;
  m_qlxs_get_api_version_string();
  ReadEngineBuild(true);
  if (updateSucceeded) ShowProgress(updateProgress_.Finish(progressBase));
  else updateFailed = true;
}

int LegacyBridge::OpenUpdateBridge() {
  try {
    // Registered before the engine starts, so the static callbacks route to this bridge.
    s_updateBridge = this;
    settings.baseFolder = workFolder;
    settings.antiStealth = true;  // the update always runs on the anti-stealth variant
    // 32 and 31 are kUpdateOpenFailed and kUpdateOpenException.
    if (!InitEngine(workFolder)) return 32;
    criticalSectionsInitialised = true;
    return 0;
  } catch (...) {
    return 31;
  }
}

void LegacyBridge::ShowProgress(std::optional<int32_t> value) {
  // An empty value means the event changed nothing worth showing, so both fields keep their last
  // values.
  if (!value) return;
  rawPercentage = updateProgress_.percentage();
  progress = *value;
}

void QLXS_CALL LegacyBridge::OnUpdateEvent(uint32_t value, int32_t kind) {
  LegacyBridge* bridge = s_updateBridge;
  if (bridge) bridge->ShowProgress(bridge->updateProgress_.OnEvent(value, kind, bridge->progressBase));
}

void QLXS_CALL LegacyBridge::OnUpdateAmount(uint32_t, uint32_t amount) {
  LegacyBridge* bridge = s_updateBridge;
  if (bridge) bridge->ShowProgress(bridge->updateProgress_.OnAmount(amount, bridge->progressBase));
}

// Module notifications are accepted and ignored.
void QLXS_CALL LegacyBridge::OnUpdateModule(uint32_t) {}

}  // namespace qws
