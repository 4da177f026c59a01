// Scans on the scan bridge: set-up and modes from the options, the walk over the targets, the
// library's folder scans with their callbacks, the counters and the progress.
#include <windows.h>

#include "base/log.h"
#include "base/u16.h"
#include "engine/legacy_bridge.h"
#include "engine/scan_session.h"
#include "engine/engine_codes.h"
#include "report/library_scan_log.h"
#include "report/threat_recorder.h"
#include "targets/target_list.h"

namespace qws {

namespace {

constexpr uint32_t kMemoryModeField = 0x00FEFEFF;
constexpr uint32_t kStartupModeField = 0x00FEFEFC;
constexpr uint32_t kSetupDefaults = 0x01010108;

// Indexes into scanModes_. ScanTargets creates all four and sets their fields, LibraryFolderScan
// uses the first two depending on cleanMode, and SingleObjectScan chooses one per object.
enum ModeIndex { kLogOnlyMode, kCleanMode, kMemoryMode, kStartupMode };

// substr clamps to the text's length, so a text shorter than the prefix never matches.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Where a folder really is, links resolved, lower case, ending with '\'; empty when unknown.
std::wstring ResolvedFolder(const std::wstring& folder) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a handle to a folder at all.
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  wchar_t buffer[4096];
  const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  // A result of 4096 or more is the size the buffer would need, so a path that does not fit is
  // treated as unknown. Lower case plus the trailing '\' let OwnFolderWalk compare folders by
  // prefix without a partial-name match, e.g. "c:\a\" is not a prefix of "c:\ab\".
  if (length == 0 || length >= 4096) return {};
  std::wstring path(buffer, length);
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  if (path.back() != L'\\') path.push_back(L'\\');
  return path;
}

// Switches WOW64 file system redirection off while a 32-bit build scans a 64-bit system, so
// that System32 is scanned as it is.
class FileSystemRedirectionOff {
 public:
  // The three functions are looked up at run time. Redirection is switched off only when all three
  // exist and the process runs under WOW64. disabled_ records that success, so the destructor
  // reverts only what this object changed.
  FileSystemRedirectionOff() {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    using Disable = BOOL(WINAPI*)(PVOID*);
    auto isWow64 = reinterpret_cast<IsWow64>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    auto disable = reinterpret_cast<Disable>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    revert_ = reinterpret_cast<Revert>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    BOOL wow64 = FALSE;
    if (isWow64 && disable && revert_ && isWow64(GetCurrentProcess(), &wow64) && wow64)
      disabled_ = disable(&state_) != FALSE;
  }
  ~FileSystemRedirectionOff() {
    if (disabled_) revert_(state_);
  }
  FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
  FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;

 private:
  using Revert = BOOL(WINAPI*)(PVOID);
  Revert revert_ = nullptr;
  PVOID state_ = nullptr;
  bool disabled_ = false;
};

}  // namespace

// The list belongs to ScanSession, so this bridge and the sessions fill and read one shared list.
std::vector<std::u16string>& LegacyBridge::InfectedPaths() { return ScanSession::InfectedPaths(); }

// workFolder and criticalSectionsInitialised are set only after the engine initialised, so
// CopySummary stays inert after a failed open.
int LegacyBridge::OpenScanBridge(const std::wstring& folder) {
  try {
    settings.languageId = 1033;
    settings.baseFolder = folder;
    if (!InitEngine(folder)) return 52;
    workFolder = folder;
    criticalSectionsInitialised = true;
    return 0;
  } catch (...) {
    return 51;
  }
}

void LegacyBridge::CloseScanBridge() {
  ShutdownEngine();
  criticalSectionsInitialised = false;
}

void LegacyBridge::CopySummary(ScanSummary& destination) {
  // Before the bridge is opened, or after it is closed, destination is left untouched.
  if (!criticalSectionsInitialised) return;
  std::lock_guard<std::mutex> lock(resultsLock_);
  destination = summary_;
}

std::wstring LegacyBridge::CurrentObject() const {
  std::lock_guard<std::mutex> lock(currentObjectLock_);
  return currentObject_;
}

void LegacyBridge::SetCurrentObject(std::wstring_view object) {
  std::lock_guard<std::mutex> lock(currentObjectLock_);
  currentObject_ = object;
}

// The exchange lets only one scan run at a time. A second call while busy scans nothing but still
// sets progress to 1000 and returns 0. The redirection scope closes before scanningBusy is
// cleared. ScanTargets' false result, from a stop or a failed precondition, is not passed on.
int LegacyBridge::RunScan() {
  try {
    if (!scanningBusy.exchange(true)) {
      {
        FileSystemRedirectionOff redirection;
        ScanTargets();
      }
      scanningBusy = false;
    }
    progress = 1000;
    return 0;
  } catch (...) {
    scanningBusy = false;
    return 61;
  }
}

// Both settings changes remain after the call. Any cleanMode other than 1 makes SingleObjectScan
// rescan an infected object in the clean mode. threatsCleaned is reset inside ScanTargets only
// after its preconditions have passed.
bool LegacyBridge::CleanObject(const std::wstring& path) {
  settings.targets = path;
  settings.cleanMode = 4;
  RunScan();
  return threatsCleaned > 0;
}

// A scan needs a scanner and a successful update. The set-up and modes of an earlier scan are
// destroyed first, so each scan builds them from the current settings.
bool LegacyBridge::ScanTargets() {
  if (!scanner_ || !updateSucceeded) return false;
  if (scanSetup_) m_qlxs_scan_setup_destroy(scanSetup_);
  scanSetup_ = nullptr;
  for (auto*& mode : scanModes_) {
    if (mode) m_qlxs_scan_mode_destroy(mode);
    mode = nullptr;
  }
  scanSetup_ = m_qlxs_scan_setup_create(scanner_);
  if (!scanSetup_) return false;

  if (m_qlxs_scanner_info_list_count && m_qlxs_scanner_info_list_item &&
      m_qlxs_scanner_info_list_count() >= 2) {
    qlxs_scanner_info info{};
    if (m_qlxs_scanner_info_list_item(scanner_, 2, &info) == 0) {
      {
        // The summary is also read by CopySummary from another thread, so it is written under the
        // results lock.
        std::lock_guard<std::mutex> lock(resultsLock_);
        summary_.engineBuild = static_cast<int32_t>(info.build);
      }
      WriteLog(L"Scanner engine: " + std::to_wstring(info.build) + L"\r\n");
    } else {
      WriteLog(L"'m_qlxs_scanner_info_list_item' failed\n");
    }
  }

  // The set-up's own clean mode is always 4; whether an object is cleaned is decided by the mode
  // passed with each scan call. compile comes after every setter.
  m_qlxs_scan_setup_set_default(scanSetup_, kSetupDefaults);
  m_qlxs_scan_setup_set_app_unwanted(scanSetup_, settings.detectUnwanted);
  m_qlxs_scan_setup_set_app_unsafe(scanSetup_, settings.detectUnsafe);
  m_qlxs_scan_setup_set_archives(scanSetup_, settings.scanArchives);
  m_qlxs_scan_setup_set_rtp(scanSetup_, 1);
  m_qlxs_scan_setup_set_sfx(scanSetup_, 1);
  m_qlxs_scan_setup_set_app_suspicious(scanSetup_, settings.detectSuspicious);
  m_qlxs_scan_setup_set_clean_mode(scanSetup_, 4);
  m_qlxs_scan_setup_compile(scanSetup_);

  // All four modes are created before any is checked. After a failure the ones that exist stay in
  // scanModes_ and are destroyed by the next call's loop above.
  for (auto*& mode : scanModes_) mode = m_qlxs_scan_mode_create();
  for (auto* mode : scanModes_)
    if (!mode) return false;
  scanModes_[kLogOnlyMode]->clean = 0;
  scanModes_[kLogOnlyMode]->log_clean = 1;
  scanModes_[kCleanMode]->clean = 1;
  scanModes_[kCleanMode]->log_clean = 0;
  scanModes_[kMemoryMode]->clean = 0;
  scanModes_[kMemoryMode]->targets = kMemoryModeField;
  scanModes_[kStartupMode]->clean = 0;
  scanModes_[kStartupMode]->targets = kStartupModeField;

  threatsCleaned = 0;
  stopRequested = false;

  // Targets that IsSingleObjectTarget accepts are scanned one by one; the others are walked as
  // folders. Walked targets add to the level 0 total, single ones to the file total.
  std::vector<std::u16string> walked, single;
  for (std::u16string& item : SplitTargets(ToU16(settings.targets))) {
    (IsSingleObjectTarget(item, *targetSystem) ? single : walked).push_back(std::move(item));
  }
  counters_.levelTotal[0] += static_cast<uint32_t>(walked.size());
  counters_.filesTotal += static_cast<uint32_t>(single.size());

  for (const std::u16string& item : walked) {
    std::wstring folder = ToWide(item);
    // The trailing '\' lets folder + L"*" and folder + name form valid paths.
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    if (settings.antiStealth) {
      LibraryFolderScan(folder);
    } else {
      // The walk stack starts with the target's own resolved folder, so a link back to the target
      // is caught too.
      walkStack_.assign(1, ResolvedFolder(folder));
      OwnFolderWalk(folder, 1);
    }
    if (stopRequested) return false;
    // The finished target counts at level 0, capped at the total. Deeper levels are reset because
    // their counts belonged to that target. Example: with two walked targets, level 0 reads 1 of 2
    // after the first.
    counters_.levelDone[0] = std::min(counters_.levelDone[0] + 1, counters_.levelTotal[0]);
    for (int level = 1; level < 3; ++level) counters_.levelTotal[level] = counters_.levelDone[level] = 0;
  }
  for (const std::u16string& item : single) {
    SingleObjectScan(ToWide(item));
    if (stopRequested) return false;
    counters_.filesDone = std::min(counters_.filesDone + 1, counters_.filesTotal);
  }
  return true;
}

// The folder is listed completely before anything is scanned. Subfolders are then walked
// depth-first, and files are scanned after them. Only depths 1 and 2 have level counters. A false
// result, which means a stop, is passed up through every level.
bool LegacyBridge::OwnFolderWalk(const std::wstring& folder, int depth) {
  std::vector<std::wstring> folders, files;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    // A junction named "Application Data" inside a folder of that name leads back to itself.
    const bool selfReference = folder.size() >= 17 &&
                               folder.compare(folder.size() - 17, 17, L"Application Data\\") == 0;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      if (selfReference && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          name == L"Application Data") {
        continue;
      }
      (isFolder ? folders : files).push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (depth < 3) counters_.levelTotal[depth] += static_cast<uint32_t>(folders.size());
  counters_.filesTotal += static_cast<uint32_t>(files.size());

  for (const std::wstring& name : folders) {
    if (stopRequested) return false;
    const std::wstring child = folder + name + L"\\";
    // A link that leads to a folder of the walk itself (or above it) would never end: such a
    // link is not followed. Other links are walked like folders.
    const std::wstring resolved = ResolvedFolder(child);
    bool loops = false;
    for (const std::wstring& open : walkStack_)
      if (!resolved.empty() && !open.empty() && StartsWith(open, resolved)) loops = true;
    if (loops) continue;
    // Pushing and popping around the recursion keeps the stack equal to the chain of folders now
    // open.
    walkStack_.push_back(resolved);
    const bool walked = OwnFolderWalk(child, depth + 1);
    walkStack_.pop_back();
    if (!walked) return false;
    // The depth check keeps the index inside the three levels of the counters.
    if (depth < 3) {
      counters_.levelDone[depth] = std::min(counters_.levelDone[depth] + 1, counters_.levelTotal[depth]);
      for (int level = depth + 1; level < 3; ++level) counters_.levelTotal[level] = counters_.levelDone[level] = 0;
    }
  }
  for (const std::wstring& name : files) {
    // A stop ends the walk after the current object, not after the whole folder.
    if (stopRequested) return false;
    SingleObjectScan(folder + name);
    counters_.filesDone = std::min(counters_.filesDone + 1, counters_.filesTotal);
  }
  return true;
}

// Here the library walks the folder itself and reports through the static callbacks; context =
// this lets them reach this bridge. cleanMode 1 only logs, and any other value uses the clean
// mode.
void LegacyBridge::LibraryFolderScan(const std::wstring& folder) {
  SetCurrentObject(L"");
  qlxs_scan_dir_callbacks callbacks{};
  callbacks.count = 5;
  callbacks.max_depth = 0x7FFFFFFF;
  callbacks.notify = &OnScanNotify;
  callbacks.progress = &OnScanProgress;
  callbacks.stop = &OnScanStopQuery;
  callbacks.log = &OnScanLog;
  callbacks.context = this;
  qlxs_scan_result* result = nullptr;
  void* other = nullptr;
  m_qlxs_scan_directory(folder.c_str(), &callbacks, scanSetup_,
                        settings.cleanMode == 1 ? scanModes_[kLogOnlyMode] : scanModes_[kCleanMode],
                        &result, &other);
  if (result) {
    if (result->flags & kRestartRequiredFlag) Recorder().SetRestartRequired();
    m_qlxs_scan_result_destroy(result);
  }
}

void LegacyBridge::SingleObjectScan(const std::wstring& item) {
  // The progress is raised before the object is scanned, and RaiseBest keeps it from going
  // backwards.
  RaiseBest(counters_, SingleObjectFraction(counters_));
  progress = ProgressValue(counters_.best);
  SetCurrentObject(item);

  const qlxs_scan_mode* mode = scanModes_[kLogOnlyMode];
  const wchar_t* object = item.c_str();
  bool special = false;
  // Memory is scanned only with anti-stealth on. Memory and startup targets pass an empty object,
  // use their own modes, and are never rescanned for cleaning.
  if (StartsWith(item, L"${Memory}")) {
    if (!settings.antiStealth) return;
    mode = scanModes_[kMemoryMode];
    object = L"";
    special = true;
  } else if (StartsWith(item, L"${Startup}")) {
    mode = scanModes_[kStartupMode];
    object = L"";
    special = true;
  }

  qlxs_scan_result* result = nullptr;
  qlxs_scan_log_list* log = nullptr;
  m_qlxs_scan(object, object, scanSetup_, mode, &result, &log);
  ThreatRecorder recorder = Recorder();
  FileFingerprints taken;
  if (result && (result->flags & kRestartRequiredFlag)) recorder.SetRestartRequired();
  // Fingerprints are taken before cleaning can change the file. The first pass's result and log
  // are then discarded, so the outcome recorded is the one from the cleaning pass.
  if (result && result->infected && !special) {
    taken = recorder.FingerprintsBeforeCleaning(ToU16(item), special);
    if (settings.cleanMode != 1) {
      if (log) m_qlxs_scan_log_list_destroy(log);
      m_qlxs_scan_result_destroy(result);
      result = nullptr;
      log = nullptr;
      m_qlxs_scan(object, object, scanSetup_, scanModes_[kCleanMode], &result, &log);
    }
  }
  const uint32_t count = log ? m_qlxs_scan_log_list_count(log) : 0;
  const ScanLog scanLog = ReadScanLog(count, [&](uint32_t i) { return m_qlxs_scan_log_list_item(log, i); });
  const ObjectResult outcome = ObjectResultOf(result);
  recorder.RecordSingleObject(ToU16(item), special, outcome, scanLog, taken, sampleBrowserExtensions);
  // A threat is counted only when the library logged something and the outcome is infected.
  if (count > 0 && outcome.infected) {
    threatsCleaned += outcome.cleaned ? 1 : 0;
    threatsFound += 1;
  }
  // "Files scanned" counts every object the library reported on, one by one or in its folder scans.
  filesScanned += count;
  if (result) m_qlxs_scan_result_destroy(result);
  if (log) m_qlxs_scan_log_list_destroy(log);
}

ThreatRecorder LegacyBridge::Recorder() {
  // Every recorder shares summary_, the infected paths and resultsLock_, so recording goes through
  // that lock.
  return ThreatRecorder(summary_, InfectedPaths(), resultsLock_, *fingerprinter);
}

void QLXS_CALL LegacyBridge::OnScanNotify(int32_t kind, const qlxs_char* text, void* context) {
  auto* bridge = static_cast<LegacyBridge*>(context);
  // Only notifications of kinds 1 and 2 change the object shown.
  if (bridge && (kind == 1 || kind == 2)) bridge->SetCurrentObject(text ? text : L"");
}

void QLXS_CALL LegacyBridge::OnScanProgress(int32_t percent, void* context) {
  auto* bridge = static_cast<LegacyBridge*>(context);
  // The clamp keeps library values inside 0..100, below 1000, which means finished.
  if (bridge) bridge->progress = std::min(percent, 100);
}

int32_t QLXS_CALL LegacyBridge::OnScanStopQuery(void* context) {
  auto* bridge = static_cast<LegacyBridge*>(context);
  // A non-zero answer asks the library to stop.
  return bridge && bridge->stopRequested ? 1 : 0;
}

int32_t QLXS_CALL LegacyBridge::OnScanLog(const qlxs_scan_log_list* log, void* context, int32_t event,
                                            int32_t actionCode) {
  auto* bridge = static_cast<LegacyBridge*>(context);
  if (!bridge) return 1;
  // The library reports one object per call, and its total is not known beforehand, so filesTotal
  // grows together with filesDone. The scan log is read only for threats. The callback always
  // returns 1.
  bridge->filesScanned += 1;
  ScanProgressCounters& counters = bridge->counters_;
  counters.filesTotal += 1;
  counters.filesDone = std::min(counters.filesDone + 1, counters.filesTotal);
  const DirectoryScanThreat threat = ClassifyDirectoryScanEvent(event, actionCode);
  if (threat != DirectoryScanThreat::None) {
    bridge->threatsFound += 1;
    if (threat == DirectoryScanThreat::Cleaned) bridge->threatsCleaned += 1;
  }
  RaiseBest(counters, LogCallbackFraction(counters));
  if (threat != DirectoryScanThreat::None && log) {
    const uint32_t count = bridge->m_qlxs_scan_log_list_count(log);
    const ScanLog scanLog =
        ReadScanLog(count, [&](uint32_t i) { return bridge->m_qlxs_scan_log_list_item(log, i); });
    bridge->Recorder().RecordDirectoryScanObject(scanLog, event, actionCode);
  }
  return 1;
}

}  // namespace qws
