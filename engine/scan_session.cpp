/*
 * Runs one scan request on an opened engine and turns it into a ScanOutcome. Run switches WOW64
 * redirection off around ScanTargets. ScanTargets builds the scan set-up and four modes, then
 * splits the targets into folders to walk and single objects. Folders go either through the
 * library's own directory scan, which reports back through the static callbacks, or through
 * OwnFolderWalk feeding an ObjectScans pool. Every object there passes through Announce, FirstScan
 * and Conclude, and threats are recorded in the shared results_ under its lock. counters_ yield
 * the progress fraction; shown_ is what Report hands to the sink after each step.
 */
#include "engine/scan_session.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "base/scoped_handle.h"
#include "base/u16.h"
#include "engine/engine_codes.h"
#include "report/library_scan_log.h"

namespace qws {

namespace {

constexpr uint32_t kMemoryModeTargets = 0x00FEFEFF;
constexpr uint32_t kStartupModeTargets = 0x00FEFEFC;
// Applied before each single switch is set.
constexpr uint32_t kSetupDefaults = 0x01010108;
// The scan set-up's own clean mode; the modes decide whether an object is cleaned.
constexpr int32_t kSetupCleanMode = 4;
constexpr uint32_t kDirectoryCallbackCount = 5;
// The largest int32: the library's folder scan has no depth limit.
constexpr uint32_t kUnlimitedDepth = 0x7FFFFFFF;
// Folder levels whose totals and done counts make up the progress fraction.
constexpr int kCountedLevels = 3;
constexpr int32_t kMaxPercent = 100;
// The library's notify kinds that name the object being scanned (a folder, a file).
constexpr int32_t kNotifyFolder = 1;
constexpr int32_t kNotifyFile = 2;
// Clean browser extension files are not sampled for the report: no build asks for it.
constexpr bool kSampleBrowserExtensions = false;
// A junction of this name inside a folder of this name leads back to itself.
constexpr std::wstring_view kApplicationData = L"Application Data";
// With the trailing backslash, so that it can be matched against the end of a walked folder path.
constexpr std::wstring_view kApplicationDataFolder = L"Application Data\\";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Where a folder really is, links resolved, lower case, ending with '\'; empty when unknown.
std::wstring ResolvedFolder(const std::wstring& folder) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder. Sharing every access keeps the handle
  // from blocking other users of the folder.
  ScopedHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return {};
  wchar_t buffer[4096];
  const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer, 4096, FILE_NAME_NORMALIZED);
  // A return of 4096 or more is the size the path would need, so a path that long counts as
  // unknown.
  if (length == 0 || length >= 4096) return {};
  std::wstring path(buffer, length);
  // Lower case, so the StartsWith comparisons of the walk are not thrown off by letter case.
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  if (path.back() != L'\\') path.push_back(L'\\');
  return path;
}

// Switches WOW64 file system redirection off while a 32-bit build scans a 64-bit system, so
// that System32 is scanned as it is.
class FileSystemRedirectionOff {
 public:
  // All three functions are looked up at run time. If any is missing, or the process is not under
  // WOW64, nothing is switched and the destructor does nothing.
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
    // Redirection is a per-thread setting, so this object has to be destroyed on the thread that
    // made it, as Run does.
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

// A heap object that is never freed, so late adders never touch a destroyed vector.
std::vector<std::u16string>& ScanSession::PathsCleanedAtRestart() {
  // Never destroyed: a scan let go at the program's end may still add to it.
  static auto* paths = new std::vector<std::u16string>();
  return *paths;
}

ScanSession::ScanSession(std::shared_ptr<ScannerEngine> engine, std::shared_ptr<ScanResults> results,
                         ScanRequest request)
    : engine_(std::move(engine)), results_(std::move(results)), request_(std::move(request)),
      table_(engine_->table()) {}

ScanOutcome ScanSession::Run(std::stop_token stop, const ScanProgressSink& progress) {
  stop_ = stop;
  // The sink's address is kept for Report and the library callbacks. It is valid only during Run.
  progress_ = &progress;
  Walk walk;
  {
    // The scope ends before the results are read, so redirection is back on for the rest of Run.
    FileSystemRedirectionOff redirection;
    walk = ScanTargets();
  }
  ScanOutcome outcome;
  switch (walk) {
    case Walk::Completed: outcome.end = ScanEnd::Finished; break;
    case Walk::Stopped: outcome.end = ScanEnd::Stopped; break;
    // A scan that never ran is a failure, never "no threats found".
    case Walk::NoModules:
      outcome.end = ScanEnd::Failed;
      outcome.failure = ScanFailure::ModulesNotLoaded;
      break;
    case Walk::NoSetUp:
      outcome.end = ScanEnd::Failed;
      outcome.failure = ScanFailure::ScanNotStarted;
      break;
  }
  outcome.figures = shown_.figures;
  // The summary is copied under the same lock the recorders write it under.
  std::lock_guard<std::mutex> lock(results_->lock);
  outcome.summary = results_->summary;
  return outcome;
}

// Returns false when the set-up or any of the four modes cannot be created. The engine build goes
// into the summary when the engine can report it.
bool ScanSession::SetUp() {
  qlxs_scanner* scanner = engine_->scanner();
  setup_ = engine_->library().CreateScanSetup(scanner);
  if (!setup_) return false;
  if (engine_->HasBuildInfo()) {
    if (const auto build = engine_->ReadBuild()) {
      {
        std::lock_guard<std::mutex> lock(results_->lock);
        results_->summary.engineBuild = static_cast<int32_t>(*build);
      }
      WriteLog(L"Scanner engine: " + std::to_wstring(*build) + L"\r\n");
    } else {
      WriteLog(L"'m_qlxs_scanner_info_list_item' failed\n");
    }
  }

  qlxs_scan_setup* setup = setup_.get();
  const ScanOptions& options = request_.options;
  table_.m_qlxs_scan_setup_set_default(setup, kSetupDefaults);
  table_.m_qlxs_scan_setup_set_app_unwanted(setup, options.detectUnwanted);
  table_.m_qlxs_scan_setup_set_app_unsafe(setup, options.detectUnsafe);
  table_.m_qlxs_scan_setup_set_archives(setup, options.scanArchives);
  table_.m_qlxs_scan_setup_set_rtp(setup, 1);
  table_.m_qlxs_scan_setup_set_sfx(setup, 1);
  table_.m_qlxs_scan_setup_set_app_suspicious(setup, options.detectSuspicious);
  table_.m_qlxs_scan_setup_set_clean_mode(setup, kSetupCleanMode);
  // Optional in the table; when it is absent, WalkThreads returns 1.
  if (table_.m_qlxs_scan_setup_set_threads) table_.m_qlxs_scan_setup_set_threads(setup, options.threads);
  // Compiled after every switch is set.
  table_.m_qlxs_scan_setup_compile(setup);

  for (ScanModePtr& mode : modes_) mode = engine_->library().CreateScanMode();
  for (const ScanModePtr& mode : modes_)
    if (!mode) return false;
  // The log-only mode serves ReportOnly folder scans and every first pass. The clean mode serves
  // cleaning folder scans and the second pass in Conclude.
  modes_[kLogOnlyMode]->clean = 0;
  modes_[kLogOnlyMode]->log_clean = 1;
  modes_[kCleanMode]->clean = 1;
  modes_[kCleanMode]->log_clean = 0;
  modes_[kMemoryMode]->clean = 0;
  modes_[kMemoryMode]->targets = kMemoryModeTargets;
  modes_[kStartupMode]->clean = 0;
  modes_[kStartupMode]->targets = kStartupModeTargets;
  return true;
}

ScanSession::Walk ScanSession::ScanTargets() {
  // A stop that came before the scan (while the engine was being opened, say) ends it here.
  if (Stopping()) return Walk::Stopped;
  if (!engine_->modulesLoaded()) return Walk::NoModules;
  if (!SetUp()) return Walk::NoSetUp;
  // A stop that came during SetUp.
  if (Stopping()) return Walk::Stopped;

  std::vector<std::u16string> walked, single;
  for (const std::u16string& item : request_.targets.items())
    (IsSingleObjectTarget(item, targetSystem_) ? single : walked).push_back(item);
  counters_.levelTotal[0] += static_cast<uint32_t>(walked.size());
  counters_.filesTotal += static_cast<uint32_t>(single.size());
  Report();

  for (const std::u16string& item : walked) {
    std::wstring folder = ToWide(item);
    // A trailing backslash makes folder + name and the "*" pattern valid paths.
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    if (request_.options.antiStealth) {
      LibraryFolderScan(folder);
    } else {
      // The target's own resolved path is on the stack, so a link inside it that leads back to it
      // is skipped.
      walkStack_.assign(1, ResolvedFolder(folder));
      // Several files are scanned at once and concluded one by one, in the walk's order.
      ObjectScans scans(
          WalkThreads(), 4 * size_t{WalkThreads()}, [this](ObjectScan& scan) { FirstScan(scan); },
          [this](ObjectScan& scan) {
            Conclude(scan);
            // Counted as each scan concludes, clamped so that filesDone never passes filesTotal.
            counters_.filesDone = std::min(counters_.filesDone + 1, counters_.filesTotal);
          });
      OwnFolderWalk(folder, 1, scans);
      // Called before the stop check and the level counters below are updated.
      scans.Finish();
    }
    if (Stopping()) return Walk::Stopped;
    counters_.levelDone[0] = std::min(counters_.levelDone[0] + 1, counters_.levelTotal[0]);
    // Deeper levels are reset, so the next target's walk counts them anew. Their shares would
    // otherwise carry over into its fraction.
    for (int level = 1; level < kCountedLevels; ++level) counters_.levelTotal[level] = counters_.levelDone[level] = 0;
  }
  for (const std::u16string& item : single) {
    SingleObjectScan(ToWide(item));
    if (Stopping()) return Walk::Stopped;
    counters_.filesDone = std::min(counters_.filesDone + 1, counters_.filesTotal);
  }
  return Walk::Completed;
}

// Returns false on a stop, and every level above then returns at once. Subfolders are listed and
// walked before the folder's own files are queued.
bool ScanSession::OwnFolderWalk(const std::wstring& folder, int depth, ObjectScans& scans) {
  std::vector<std::wstring> folders, files;
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
  if (find) {
    const bool selfReference = std::wstring_view(folder).ends_with(kApplicationDataFolder);
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      // Only the reparse point named Application Data inside an Application Data folder is
      // skipped; a plain folder of that name is walked.
      if (selfReference && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && name == kApplicationData) {
        continue;
      }
      (isFolder ? folders : files).push_back(name);
    } while (FindNextFileW(find.get(), &data));
  }
  // Only levels 1 and 2 are counted. Deeper folders are walked but add nothing to the level part.
  if (depth < kCountedLevels) counters_.levelTotal[depth] += static_cast<uint32_t>(folders.size());
  counters_.filesTotal += static_cast<uint32_t>(files.size());

  for (const std::wstring& name : folders) {
    if (Stopping()) return false;
    const std::wstring child = folder + name + L"\\";
    // A link that leads to a folder of the walk itself (or above it) would never end: such a
    // link is not followed. Other links are walked like folders.
    const std::wstring resolved = ResolvedFolder(child);
    bool loops = false;
    for (const std::wstring& open : walkStack_)
      if (!resolved.empty() && !open.empty() && StartsWith(open, resolved)) loops = true;
    if (loops) continue;
    walkStack_.push_back(resolved);
    const bool walked = OwnFolderWalk(child, depth + 1, scans);
    walkStack_.pop_back();
    // The stop is passed up without counting this folder as done.
    if (!walked) return false;
    if (depth < kCountedLevels) {
      // For example, 1 of 3 folders done at level 1 with level 2 reset gives a level part of 1/3
      // for this branch.
      counters_.levelDone[depth] = std::min(counters_.levelDone[depth] + 1, counters_.levelTotal[depth]);
      for (int level = depth + 1; level < kCountedLevels; ++level)
        counters_.levelTotal[level] = counters_.levelDone[level] = 0;
    }
  }
  for (const std::wstring& name : files) {
    // A stop ends the walk after the objects under way, not after the whole folder.
    if (Stopping()) {
      // Queued scans that have not started are dropped; those under way still finish.
      scans.SkipPending();
      return false;
    }
    ObjectScan scan(folder + name);
    // Announce returns false for ${Memory} without anti-stealth. The object is still added, but it
    // is not scanned.
    const bool scanned = Announce(scan);
    scans.Add(std::move(scan), scanned);
  }
  return true;
}

// The library walks and scans the folder itself, calling back with this session as context.
// OnScanLog keeps the counters and figures in step while it runs.
void ScanSession::LibraryFolderScan(const std::wstring& folder) {
  SetCurrentObject(L"");
  Report();
  qlxs_scan_dir_callbacks callbacks{};
  callbacks.count = kDirectoryCallbackCount;
  callbacks.max_depth = kUnlimitedDepth;
  callbacks.notify = &OnScanNotify;
  callbacks.progress = &OnScanProgress;
  callbacks.stop = &OnScanStopQuery;
  callbacks.log = &OnScanLog;
  callbacks.context = this;
  qlxs_scan_result* result = nullptr;
  void* other = nullptr;
  // The log-only mode for ReportOnly, otherwise the clean mode.
  const ScanModePtr& mode = request_.cleanMode == CleanMode::ReportOnly ? modes_[kLogOnlyMode] : modes_[kCleanMode];
  table_.m_qlxs_scan_directory(folder.c_str(), &callbacks, setup_.get(), mode.get(), &result, &other);
  const ScanResultPtr owned = engine_->library().OwnResult(result);
  // The restart flag comes from the folder scan's overall result.
  if (owned && (owned->flags & kRestartRequiredFlag)) Recorder().SetRestartRequired();
}

void ScanSession::SingleObjectScan(const std::wstring& item) {
  ObjectScan scan(item);
  // Scanned and concluded on this thread, one object at a time.
  if (Announce(scan)) FirstScan(scan);
  Conclude(scan);
}

unsigned ScanSession::WalkThreads() const {
  // A library that cannot be told how many scans to run at once has not said that its scans
  // may run at once at all.
  if (!table_.m_qlxs_scan_setup_set_threads) return 1;
  if (request_.options.threads) return request_.options.threads;
  // hardware_concurrency may return 0, so at least 1 is used.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool ScanSession::Announce(ObjectScan& scan) {
  // The fraction is raised before each object, so the bar moves as objects are taken up rather
  // than only when they end.
  RaiseBest(counters_, SingleObjectFraction(counters_));
  shown_.percent = ProgressValue(counters_.best);
  SetCurrentObject(scan.item);
  Report();
  if (StartsWith(scan.item, ToWide(kMemoryToken))) {
    scan.mode = kMemoryMode;
    scan.special = true;
    // A memory object is scanned only with the anti-stealth variant.
    return request_.options.antiStealth;
  }
  if (StartsWith(scan.item, ToWide(kStartupToken))) {
    scan.mode = kStartupMode;
    scan.special = true;
  }
  return true;
}

void ScanSession::FirstScan(ObjectScan& scan) const {
  // Special objects are passed as empty paths: the mode's targets say what to scan.
  const wchar_t* object = scan.special ? L"" : scan.item.c_str();
  qlxs_scan_result* result = nullptr;
  qlxs_scan_log_list* log = nullptr;
  table_.m_qlxs_scan(object, object, setup_.get(), modes_[scan.mode].get(), &result, &log);
  scan.result = engine_->library().OwnResult(result);
  scan.log = engine_->library().OwnLog(log);
}

void ScanSession::Conclude(ObjectScan& scan) {
  // ${Memory} without the anti-stealth engine: not scanned, nothing recorded.
  if (scan.mode == kMemoryMode && !request_.options.antiStealth) return;
  ThreatRecorder recorder = Recorder();
  FileFingerprints taken;
  if (scan.result && (scan.result->flags & kRestartRequiredFlag)) recorder.SetRestartRequired();
  // For an infected ordinary object, fingerprints are taken before any cleaning. With cleaning on,
  // a second pass in clean mode replaces the first pass's result and log.
  if (scan.result && scan.result->infected && !scan.special) {
    taken = recorder.FingerprintsBeforeCleaning(ToU16(scan.item), scan.special);
    if (request_.cleanMode != CleanMode::ReportOnly) {
      // The first pass's log and result go before the cleaning pass makes its own.
      scan.log.reset();
      scan.result.reset();
      scan.mode = kCleanMode;
      FirstScan(scan);
    }
  }
  const qlxs_scan_log_list* log = scan.log.get();
  const uint32_t count = log ? table_.m_qlxs_scan_log_list_count(log) : 0;
  const ScanLog scanLog = ReadScanLog(count, [&](uint32_t i) { return table_.m_qlxs_scan_log_list_item(log, i); });
  const ObjectResult outcome = ObjectResultOf(scan.result.get());
  recorder.RecordSingleObject(ToU16(scan.item), scan.special, outcome, scanLog, taken, kSampleBrowserExtensions);
  recorder.RecordIncomplete(scanLog);
  ScanFigures& figures = shown_.figures;
  // A threat is counted only when the log has entries and the result is infected.
  if (count > 0 && outcome.infected) {
    figures.threatsCleaned += outcome.cleaned ? 1 : 0;
    figures.threatsFound += 1;
  }
  // "Files scanned" counts every object the library reported on, one by one or in its folder scans.
  figures.filesScanned += count;
  Report();
}

void ScanSession::SetCurrentObject(std::wstring_view object) { shown_.currentObject = ToU16(object); }

void ScanSession::Report() {
  // An empty std::function is skipped, so a session run without a receiver still works.
  if (*progress_) (*progress_)(shown_);
}

// A recorder per call, holding the shared summary, the paths cleaned at restart, the lock and the
// fingerprinter.
ThreatRecorder ScanSession::Recorder() {
  return ThreatRecorder(results_->summary, PathsCleanedAtRestart(), results_->lock, fingerprinter_);
}

void QLXS_CALL ScanSession::OnScanNotify(int32_t kind, const qlxs_char* text, void* context) {
  auto* session = static_cast<ScanSession*>(context);
  // Only folder and file notifications name the current object; other kinds are ignored.
  if (!session || (kind != kNotifyFolder && kind != kNotifyFile)) return;
  session->SetCurrentObject(text ? text : L"");
  session->Report();
}

void QLXS_CALL ScanSession::OnScanProgress(int32_t percent, void* context) {
  auto* session = static_cast<ScanSession*>(context);
  if (!session) return;
  // The library's percentage replaces the shown one directly, capped at 100. counters_.best is not
  // touched.
  session->shown_.percent = std::min(percent, kMaxPercent);
  session->Report();
}

int32_t QLXS_CALL ScanSession::OnScanStopQuery(void* context) {
  auto* session = static_cast<ScanSession*>(context);
  // 1 while a stop is requested, including a stop that came before the folder scan began.
  return session && session->Stopping() ? 1 : 0;
}

int32_t QLXS_CALL ScanSession::OnScanLog(const qlxs_scan_log_list* log, void* context, int32_t event,
                                         int32_t actionCode) {
  auto* session = static_cast<ScanSession*>(context);
  if (!session) return 1;
  ScanFigures& figures = session->shown_.figures;
  // Each log callback counts as one object: filesTotal and filesDone rise together, which moves
  // the file part towards the level part.
  figures.filesScanned += 1;
  ScanProgressCounters& counters = session->counters_;
  counters.filesTotal += 1;
  counters.filesDone = std::min(counters.filesDone + 1, counters.filesTotal);
  const DirectoryScanThreat threat = ClassifyDirectoryScanEvent(event, actionCode);
  if (threat != DirectoryScanThreat::None) {
    figures.threatsFound += 1;
    if (threat == DirectoryScanThreat::Cleaned) figures.threatsCleaned += 1;
  }
  // Only best is raised here. The shown percent comes from OnScanProgress.
  RaiseBest(counters, LogCallbackFraction(counters));
  if (log) {
    const ScannerTable& table = session->table_;
    const uint32_t count = table.m_qlxs_scan_log_list_count(log);
    const ScanLog scanLog = ReadScanLog(count, [&](uint32_t i) { return table.m_qlxs_scan_log_list_item(log, i); });
    ThreatRecorder recorder = session->Recorder();
    // Only objects that the event and action code class as threats are recorded; incomplete scans
    // are recorded for every logged object.
    if (threat != DirectoryScanThreat::None) recorder.RecordDirectoryScanObject(scanLog, event, actionCode);
    recorder.RecordIncomplete(scanLog);
  }
  session->Report();
  return 1;
}

}  // namespace qws
