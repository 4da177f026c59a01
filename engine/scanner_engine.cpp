/*
 * Opens an engine in a fixed order: it loads the chosen library variant, fills the global set-up
 * with folders and the update URL, creates the scanner, reloads the modules, and only when they
 * load reads the build and starts telemetry. `why` is moved forward before each step that can
 * fail, so a null return carries the failure of the step that stopped it. ApplyProxy replaces the
 * scanner under scannerLock_, which Abort also takes, so an abort reaches either the old or the
 * new scanner, and aborted_ is applied again to the new one. The destructor sends and ends
 * telemetry before the members release the scanner, the set-up and the library.
 */
#include "engine/scanner_engine.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "base/endpoints.h"
#include "base/log.h"
#include "base/u16.h"
#include "engine/engine_codes.h"

namespace qws {

std::atomic<uint32_t> g_engineBuild{0};

namespace {

constexpr wchar_t kAntiStealthVariant[] = L"qlxs_apiW_a";
constexpr wchar_t kPlainVariant[] = L"qlxs_apiW";
constexpr int32_t kUpdateMode = 1;
// The information list is asked for the build only when it has at least this many entries.
constexpr uint32_t kMinimumInfoEntries = 2;

// Copies as much of `text` as fits, always terminated.
void CopyText(qlxs_char* target, size_t capacity, std::wstring_view text) {
  // Keeps room for the terminator: with capacity 4 and text "abcdef", "abc" is copied and '\0'
  // goes at index 3; capacity must be at least 1.
  const size_t length = std::min(text.size(), capacity - 1);
  std::wmemcpy(target, text.data(), length);
  target[length] = L'\0';
}

void CopyFolder(qlxs_char* target, const std::wstring& base, const wchar_t* suffix) {
  // The base is cut to capacity-1 before the suffix is added, so a base of that length or longer
  // leaves no room for the suffix after the second cut.
  CopyText(target, QLXS_FOLDER_CHARS, base.substr(0, QLXS_FOLDER_CHARS - 1) + suffix);
}

}  // namespace

std::shared_ptr<ScannerEngine> ScannerEngine::Open(const EngineConfig& config, ScanFailure* failure) {
  // Process-wide: the system shows no dialog boxes for critical errors or for files it cannot
  // open, such as a missing library while loading.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Cleared first, so any failed open leaves the build unknown.
  g_engineBuild = 0;
  ScanFailure ignored;
  // A caller that passes no failure pointer gets its result written to a local.
  ScanFailure& why = failure ? *failure : ignored;
  // Each step sets `why` before it can fail, so an early return reports the last step reached.
  why = ScanFailure::LibraryNotLoaded;

  bool replaced = false;
  std::shared_ptr<const ScannerLibrary> library =
      ScannerLibrary::Load(config.baseFolder + L"\\" + (config.antiStealth ? kAntiStealthVariant : kPlainVariant),
                           config.carried.Variant(config.antiStealth), &replaced);
  if (replaced) why = ScanFailure::LibraryReplaced;
  // A library missing a required export is rejected here, and the shared pointer unloads it.
  if (!library || !library->complete()) return nullptr;
  std::shared_ptr<ScannerEngine> engine(new ScannerEngine());
  engine->library_ = library;
  const ScannerTable& table = library->table();
  engine->globalSetup_ = library->CreateGlobalSetup();
  // Covers both the global set-up and the scanner creation below.
  why = ScanFailure::ScannerNotCreated;
  if (!engine->globalSetup_) return nullptr;
  qlxs_global_setup& setup = *engine->globalSetup_;
  setup.flags = 0;
  table.m_qlxs_set_language(config.languageId);

  const std::wstring& base = config.baseFolder;
  CopyText(setup.base_folder, QLXS_FOLDER_CHARS, base);
  CopyFolder(setup.modules_folder, base, L"\\Modules\\");
  CopyFolder(setup.quarantine_folder, base, L"\\Quarantine\\");
  CopyFolder(setup.ferry_cache_folder, base, L"\\Ferry_Cache\\");
  CreateDirectoryW(setup.ferry_cache_folder, nullptr);
  CopyText(setup.update_url, QLXS_URL_CHARS,
           config.updateUrl.empty() ? ToWide(EndpointUrl(kUpdateEndpoint, u"/download/engineqws3/"))
                                    : config.updateUrl);
  // Taken from the set-up, so it holds the possibly shortened path the library was given.
  engine->modulesFolder_ = setup.modules_folder;

  // globalSetup_ stays owned by the engine because ApplyProxy edits it later and builds a new
  // scanner from it.
  engine->scanner_ = library->CreateScanner(setup, kScannerVersion);
  if (!engine->scanner_) {
    WriteLog(L"can not get scanner. e_gle=" + std::to_wstring(table.m_qlxs_get_last_error()) + L"\r\n");
    return nullptr;
  }
  why = ScanFailure::None;
  // Reload returns 0 on success; a failed reload still returns the engine with failure None.
  engine->modulesLoaded_ = engine->Reload() == 0;
  // Without modules there is no engine build and no telemetry; the scanner can still update.
  if (!engine->modulesLoaded_) return engine;
  if (const auto build = engine->ReadBuild()) g_engineBuild = *build;
  engine->StartTelemetry();
  return engine;
}

ScannerEngine::~ScannerEngine() {
  // Open returns no engine without a scanner, but ApplyProxy can leave scanner_ null.
  if (!scanner_) return;
  // Whether or not the sender was started, as the library expects of a scanner that goes.
  WriteLog(L"Call m_qlxs_ferry_send\n");
  // Members are then destroyed in reverse declaration order: scanner_ first, then globalSetup_,
  // then library_, so the library outlives both.
  table().m_qlxs_ferry_send(scanner_.get());
  WriteLog(L"Call m_qlxs_ferry_destroy\n");
  table().m_qlxs_ferry_destroy(scanner_.get());
}

qlxs_scanner* ScannerEngine::scanner() const { return scanner_.get(); }

bool ScannerEngine::HasBuildInfo() const {
  const ScannerTable& t = table();
  // Both optional exports are checked for null before the count is called.
  return t.m_qlxs_scanner_info_list_count && t.m_qlxs_scanner_info_list_item &&
         t.m_qlxs_scanner_info_list_count() >= kMinimumInfoEntries;
}

std::optional<uint32_t> ScannerEngine::ReadBuild() const {
  if (!HasBuildInfo()) return std::nullopt;
  qlxs_scanner_info info{};
  // A nonzero result from the item call means no build is reported.
  if (table().m_qlxs_scanner_info_list_item(scanner_.get(), kEngineBuildInfoIndex, &info) != 0) return std::nullopt;
  return info.build;
}

// -1 without a scanner, for example after ApplyProxy failed to build one.
int32_t ScannerEngine::Reload() { return scanner_ ? table().m_qlxs_scanner_reload(scanner_.get()) : -1; }

void ScannerEngine::StartTelemetry() {
  const ScannerTable& t = table();
  qlxs_scanner* scanner = scanner_.get();
  WriteLog(L"Call m_qlxs_ferry_setup_create\n");
  qlxs_ferry_setup copy = t.m_qlxs_ferry_setup_create();
  WriteLog(L"Call m_qlxs_ferry_create\n");
  // When the sender cannot be created, no send thread is started and the settings are not applied;
  // the destructor still calls send and destroy.
  if (t.m_qlxs_ferry_create(scanner) != 0) return;
  WriteLog(L"m_qlxs_ferry_create OK\n");
  WriteLog(L"Call m_qlxs_ferry_start_send_thread\n");
  t.m_qlxs_ferry_start_send_thread(scanner);
  // Only the copy is changed; it is applied through ferry_setup_set below.
  copy.send_delay_seconds = 0;
  WriteLog(L"Call m_qlxs_ferry_setup_set\n");
  WriteLog(t.m_qlxs_ferry_setup_set(scanner, &copy) == 0 ? L"m_qlxs_ferry_setup_set OK\n"
                                                         : L"m_qlxs_ferry_setup_set ERROR\n");
}

void ScannerEngine::SetUpdateCallbacks(qlxs_update_event_callback event, qlxs_update_amount_callback amount,
                                       qlxs_update_module_callback module) {
  // Stored so that ApplyProxy can register them again on the scanner it builds.
  updateEvent_ = event;
  updateAmount_ = amount;
  updateModule_ = module;
  if (scanner_) table().m_qlxs_scanner_set_update_callbacks(scanner_.get(), event, amount, module);
}

void ScannerEngine::ApplyProxy(const Proxy& proxy) {
  qlxs_global_setup& setup = *globalSetup_;
  {
    // Held across release and creation so that an Abort on another thread never reaches a
    // destroyed scanner.
    std::lock_guard<std::mutex> lock(scannerLock_);
    scanner_.reset();
    CopyText(setup.proxy_host, QLXS_PROXY_HOST_CHARS, ToWide(proxy.host));
    setup.proxy_port = proxy.port;
    CopyText(setup.proxy_user, QLXS_PROXY_TEXT_CHARS, ToWide(proxy.userName));
    CopyText(setup.proxy_password, QLXS_PROXY_TEXT_CHARS, ToWide(proxy.password));
    scanner_ = library_->CreateScanner(setup, kScannerVersion);
    // On failure scanner_ stays null: Reload and Update then return -1, and the callbacks are not
    // registered again.
    if (!scanner_) return;
    // An engine asked to end its update stays so through a change of scanner.
    if (aborted_ && table().m_qlxs_scanner_abort) table().m_qlxs_scanner_abort(scanner_.get());
  }
  // Outside the lock, on the new scanner.
  Reload();
  SetUpdateCallbacks(updateEvent_, updateAmount_, updateModule_);
}

int32_t ScannerEngine::Update(uint32_t& outFlags, uint32_t& error) {
  // The last error is read even without a scanner, when the result is -1.
  const int32_t result = scanner_ ? table().m_qlxs_scanner_update(scanner_.get(), kUpdateMode, &outFlags) : -1;
  error = table().m_qlxs_get_last_error();
  return result;
}

void ScannerEngine::Abort() {
  std::lock_guard<std::mutex> lock(scannerLock_);
  // Set even without a scanner, so that a scanner built later by ApplyProxy is aborted as well.
  aborted_ = true;
  if (scanner_ && table().m_qlxs_scanner_abort) table().m_qlxs_scanner_abort(scanner_.get());
}

}  // namespace qws
