// qwscan: the scanner on the command line. Updates the engine modules, scans the targets given,
// optionally cleans, lists and restores the quarantine, prints the scan report, and tells how
// the run went by its exit code and, on request, a JSON receipt.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/directory_listing.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/plain_file.h"
#include "base/text_token.h"
#include "base/u16.h"
#include "base/work_folder.h"
#include "base/worker.h"
#include "cli/qwscan_options.h"
#include "cli/scan_receipt.h"
#include "engine/cml_line_scanner.h"
#include "engine/library_extraction.h"
#include "engine/scan_report_mapping.h"
#include "engine/scanner_library.h"
#include "report/file_fingerprint_win.h"
#include "report/incomplete_objects.h"
#include "report/scan_report.h"
#include "report/scan_report_win.h"
#include "report/submission_client.h"
#include "targets/target_list.h"
#include "targets/target_system_win.h"

namespace qws {
namespace {

constexpr std::chrono::milliseconds kStatusInterval{250};
constexpr size_t kStatusWidth = 78;
// The manifest that the library keeps with the module set it loads, below the work folder.
constexpr wchar_t kModuleSetManifest[] = L"\\Modules\\manifest.txt";
constexpr std::wstring_view kErrorPrefix = L"qwscan: ";

// Where the output for people goes: standard error while the receipt is the standard output.
FILE* g_people = stdout;
// The last error line printed ("qwscan: ..."), for a failure that was printed but not recorded.
std::wstring g_lastErrorLine;

void Print(const std::wstring& text) {
  if (text.starts_with(kErrorPrefix)) {
    g_lastErrorLine = text.substr(kErrorPrefix.size());
    while (!g_lastErrorLine.empty() && g_lastErrorLine.back() == L'\n') g_lastErrorLine.pop_back();
  }
  const std::string utf8 = U16ToUtf8(ToU16(text));
  std::fwrite(utf8.data(), 1, utf8.size(), g_people);
  std::fflush(g_people);
}

// One status line, rewritten in place.
void Status(const std::wstring& text) {
  std::wstring line = text.substr(0, kStatusWidth);
  line.resize(kStatusWidth, L' ');
  Print(L"\r" + line);
}

bool FolderHasFiles(const std::wstring& folder) {
  DirectoryListing listing(folder + L"\\*");
  for (DirectoryEntry entry; listing.Next(entry);)
    if (!entry.IsFolder()) return true;
  return false;
}

// Runs `work` on a worker and shows `status` every quarter second until it ends.
template <class Work, class StatusText>
void RunWithStatus(Work work, StatusText status) {
  Worker worker;
  worker.Start([&work](std::stop_token stop) { work(stop); });
  while (!worker.WaitFor(kStatusInterval)) Status(status());
  worker.Join();
  Status(status());
  Print(L"\n");
}

void PrintThreats(const std::vector<ReceiptThreat>& threats) {
  for (const ReceiptThreat& threat : threats) {
    const wchar_t* action = threat.action == ThreatAction::Cleaned           ? L"  (cleaned)\n"
                            : threat.action == ThreatAction::DeleteAtRestart ? L"  (deleted at the next restart)\n"
                                                                             : L"  (not cleaned)\n";
    std::wstring object = ToWide(threat.path);
    if (!threat.member.empty()) object += L" \u00BB " + ToWide(threat.member);
    Print(L"  " + object + L"\n      " + ToWide(threat.name) + action);
  }
}

void PrintIncomplete(const std::vector<IncompleteObject>& objects) {
  if (objects.empty()) return;
  Print(std::to_wstring(objects.size()) + L" object(s) not scanned completely:\n");
  for (const IncompleteObject& object : objects) {
    std::wstring name = ToWide(object.path);
    if (!object.member.empty()) name += L" \u00BB " + ToWide(object.member);
    Print(L"  " + name + L"\n      " + ToWide(IncompleteReasonText(object)) + L"\n");
  }
}

// What the library's version text says, read from the variant the bridge loaded.
std::optional<std::u16string> EngineVersion(const std::wstring& workFolder, bool antiStealth) {
  std::wstring name = antiStealth ? kAntiStealthLibraryName : kPlainLibraryName;
  name.resize(name.size() - 4);  // the loader appends ".dll"
  const std::shared_ptr<ScannerLibrary> library =
      ScannerLibrary::Load(workFolder + L"\\" + name, LibrariesCarriedBy().Variant(antiStealth));
  if (!library || !library->table().m_qlxs_get_api_version_string) return std::nullopt;
  const qlxs_char* text = library->table().m_qlxs_get_api_version_string();
  if (!text) return std::nullopt;
  return ToU16(text);
}

// One run of qwscan; what it finds and meets goes into the receipt.
class QwscanRun {
 public:
  explicit QwscanRun(ScanReceipt& receipt) : receipt_(receipt) {}
  int Run(const QwscanOptions& options);
  // Prints the error and records it; kExitError when it fails the run.
  int Fail(RunFailure failure, const std::wstring& message);

 private:
  int Update(const QwscanOptions& options, const std::wstring& workFolder);
  void Scan(CmlLineScanner& bridge, const QwscanOptions& options, ScanRequest& request);
  void ReportAndSubmit(const QwscanOptions& options, const ScanRequest& request, const ScanOutcome& outcome,
                       std::chrono::steady_clock::duration elapsed);
  void ListAndRestoreQuarantine(CmlLineScanner& bridge, const QwscanOptions& options);

  ScanReceipt& receipt_;
};

int QwscanRun::Fail(RunFailure failure, const std::wstring& message) {
  Print(std::wstring(kErrorPrefix) + message + L"\n");
  receipt_.errors.push_back({failure, ToU16(message)});
  return FailsTheRun(failure) ? kExitError : kExitClean;
}

int QwscanRun::Update(const QwscanOptions& options, const std::wstring& workFolder) {
  CmlLineScanner bridge;
  bridge.environment.updateUrl = ToWide(options.updateUrl);
  const UpdateRequest request{workFolder, !FolderHasFiles(workFolder + L"\\Modules"), std::nullopt};
  std::atomic<int32_t> percent{0};
  UpdateOutcome outcome = UpdateOutcome::NoUsableModules;
  RunWithStatus(
      [&](std::stop_token stop) {
        outcome = bridge.Update(request, [&](int32_t value) { percent = value; }, stop);
        if (outcome == UpdateOutcome::Updated) percent = 100;
      },
      [&] { return L"Updating the engine modules... " + std::to_wstring(percent.load()) + L"%"; });
  switch (outcome) {
    case UpdateOutcome::Updated:
      Print(L"Engine modules up to date (build " + std::to_wstring(g_engineBuild.load()) + L").\n");
      return kExitClean;
    case UpdateOutcome::NoDiskSpace:
      return Fail(RunFailure::NoDiskSpace, L"not enough disk space for the update (150 MB are needed).");
    case UpdateOutcome::EarlierModulesInUse:
      return Fail(RunFailure::EarlierModulesInUse, L"the update failed; the modules of the last update are used.");
    default:
      return Fail(RunFailure::NoUsableModules, L"the update failed and no usable engine modules are left.");
  }
}

void QwscanRun::Scan(CmlLineScanner& bridge, const QwscanOptions& options, ScanRequest& request) {
  std::vector<std::u16string> items(options.targets.begin(), options.targets.end());
  request.targets = TargetListForScan(TargetList(items), WindowsTargetSystem());
  // The latest snapshot, for the status line.
  std::mutex shownLock;
  ScanProgress shown;
  ScanOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  RunWithStatus(
      [&](std::stop_token stop) {
        outcome = bridge.Scan(request, [&](const ScanProgress& progress) {
          std::lock_guard<std::mutex> lock(shownLock);
          shown = progress;
        }, stop);
      },
      [&] {
        std::lock_guard<std::mutex> lock(shownLock);
        return L"Scanning: " + std::to_wstring(shown.figures.filesScanned) + L" objects, " +
               std::to_wstring(shown.figures.threatsFound) + L" threats  " + ToWide(shown.currentObject);
      });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const ScanSummary& summary = outcome.summary;
  receipt_.objectsScanned = outcome.figures.filesScanned;
  receipt_.threatsFound = summary.found;
  receipt_.cleaned = summary.cleaned;
  receipt_.threats = ThreatsOf(summary);
  receipt_.incomplete = summary.incomplete;
  if (summary.engineBuild > 0) receipt_.moduleBuild = static_cast<uint32_t>(summary.engineBuild);

  Print(L"Scanned " + std::to_wstring(outcome.figures.filesScanned) + L" objects.\n");
  if (summary.found > 0) {
    Print(std::to_wstring(summary.found) + L" threat(s) found, " + std::to_wstring(summary.cleaned) + L" cleaned:\n");
    PrintThreats(receipt_.threats);
  } else if (outcome.end == ScanEnd::Finished) {
    Print(L"No threats found.\n");  // never said of a scan that did not finish
  }
  PrintIncomplete(receipt_.incomplete);
  if (outcome.end == ScanEnd::Failed) {
    Fail(RunFailureOf(outcome.failure), ToWide(ScanFailureSentence(outcome.failure, receipt_.workFolder)));
  } else if (outcome.end == ScanEnd::Stopped) {
    Fail(RunFailure::ScanStopped, L"the scan was stopped before its end.");
  }
  if (options.printReport || !options.submitTo.empty()) ReportAndSubmit(options, request, outcome, elapsed);
}

void QwscanRun::ReportAndSubmit(const QwscanOptions& options, const ScanRequest& request, const ScanOutcome& outcome,
                                std::chrono::steady_clock::duration elapsed) {
  ScanReport report;
  FillScanReport(report, request, outcome, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 10);
  if (auto text = report.BuildText(GatherReportFacts(), ToAnsiCodePage); text && options.printReport) {
    if (!text->empty() && text->back() == '\0') text->pop_back();
    Print(L"\nScan report:\n");
    // The report's lines end in CR LF already; the console stream in text mode would make
    // each CR LF a CR CR LF.
    std::string lines;
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lines.push_back((*text)[i]);
    std::fwrite(lines.data(), 1, lines.size(), g_people);
    std::fflush(g_people);
  }
  if (options.submitTo.empty()) return;
  QueryServer server = DefaultQueryServer();
  if (options.submitTo != u"default") {
    const std::string target = U16ToUtf8(options.submitTo);
    const size_t colon = target.rfind(':');
    server.host = target.substr(0, colon);
    if (colon != std::string::npos) server.port = static_cast<unsigned>(std::atoi(target.c_str() + colon + 1));
  }
  if (BuildAndSubmitScanReport(report, [&](const std::string& bytes) { return SubmitReport(bytes, server); }))
    Print(L"The scan report was sent.\n");
  else
    Fail(RunFailure::ReportNotSent, L"the scan report could not be sent.");
}

void QwscanRun::ListAndRestoreQuarantine(CmlLineScanner& bridge, const QwscanOptions& options) {
  std::vector<QuarantineRecord>& records = bridge.ReadQuarantine().records();
  if (options.restore > 0) {
    if (static_cast<size_t>(options.restore) > records.size()) {
      Fail(RunFailure::RestoreFailed, L"the quarantine has no item " + std::to_wstring(options.restore));
    } else {
      QuarantineRecord& record = records[options.restore - 1];
      record.restoreAttempted = true;
      record.restored = bridge.RestoreFromQuarantine(record.entryIndex);
      if (record.restored)
        Print(L"Restored " + record.formerPath + L"\n");
      else
        Fail(RunFailure::RestoreFailed, L"could not restore " + record.formerPath);
      bridge.ReadQuarantine();
    }
  }
  if (options.listQuarantine) {
    Print(L"Quarantine: " + std::to_wstring(records.size()) + L" item(s)\n");
    for (size_t i = 0; i < records.size(); ++i)
      Print(L"  " + std::to_wstring(i + 1) + L". " + records[i].formerPath + L"  (" + records[i].threatName + L")\n");
  }
}

int QwscanRun::Run(const QwscanOptions& options) {
  const std::wstring workFolder = options.workFolder.empty() ? DetermineWorkFolder().path : ToWide(options.workFolder);
  receipt_.workFolder = ToU16(workFolder);
  if (workFolder.empty() || CreateDirectoryPath(workFolder) != 0)
    return Fail(RunFailure::WorkFolder, L"cannot create the work folder " + workFolder);
  wchar_t temp[MAX_PATH] = L".";
  GetTempPathW(MAX_PATH, temp);
  SetLogFolder(temp);
  const LibraryExtraction extraction = ExtractScannerLibrary(workFolder.c_str());
  if (extraction == LibraryExtraction::Replaced) {
    return Fail(RunFailureOf(ScanFailure::LibraryReplaced),
                ToWide(ScanFailureSentence(ScanFailure::LibraryReplaced, receipt_.workFolder)));
  }
  if (extraction != LibraryExtraction::Done) {
    Print(L"qwscan: cannot write the scanning library into " + workFolder + L"\n");
    return kExitError;
  }
  if (options.update && Update(options, workFolder) == kExitError) return kExitError;

  CmlLineScanner bridge;
  bridge.environment.updateUrl = ToWide(options.updateUrl);
  ScanRequest request;
  request.options = options.scan;
  request.cleanMode = options.clean ? CleanMode::Automatic : CleanMode::ReportOnly;
  ScanFailure notOpened = ScanFailure::None;
  if (bridge.OpenScanBridge(workFolder, request.options.antiStealth, &notOpened) != 0 || !bridge.ModulesLoaded()) {
    if (notOpened == ScanFailure::None) notOpened = ScanFailure::ModulesNotLoaded;
    return Fail(RunFailureOf(notOpened), ToWide(ScanFailureSentence(notOpened, receipt_.workFolder)));
  }
  receipt_.engineVersion = EngineVersion(workFolder, request.options.antiStealth);

  if (!options.targets.empty()) Scan(bridge, options, request);
  if (options.listQuarantine || options.restore > 0) ListAndRestoreQuarantine(bridge, options);
  bridge.Close();
  return RunFailed(receipt_) ? kExitError : kExitClean;
}

// The module set the run used: its build when the engine named one, and the SHA-256 of its
// manifest, which names every module with its own SHA-256.
void DescribeModuleSet(ScanReceipt& receipt) {
  if (!receipt.moduleBuild && g_engineBuild.load() > 0) receipt.moduleBuild = g_engineBuild.load();
  if (receipt.workFolder.empty()) return;
  receipt.moduleSetSha256 = WindowsFileFingerprinter().Sha256(receipt.workFolder + ToU16(kModuleSetManifest));
}

// Writes the receipt beside its place and then moves it there, so that a reader never finds half
// of one and a failed write leaves an earlier receipt as it was.
bool WriteReceiptFile(const std::wstring& path, const std::string& json) {
  const std::wstring partial = path + L".partial";
  {
    PlainFile file;
    if (file.Create(partial) != 0) return false;
    if (file.Write(json.data(), static_cast<uint32_t>(json.size())) != static_cast<int64_t>(json.size())) {
      file.Close();
      DeleteFileW(partial.c_str());
      return false;
    }
  }
  if (MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(partial.c_str());
  return false;
}

// True when the receipt went where it was asked to go.
bool WriteReceipt(const QwscanOptions& options, const ScanReceipt& receipt) {
  const std::string json = ReceiptJson(receipt);
  if (options.ReceiptToStandardOutput()) {
    const bool written = std::fwrite(json.data(), 1, json.size(), stdout) == json.size();
    return std::fflush(stdout) == 0 && written;
  }
  return WriteReceiptFile(ToWide(*options.receiptPath), json);
}

}  // namespace
}  // namespace qws

int wmain(int argc, wchar_t** argv) {
  using namespace qws;
  ScanReceipt receipt;
  receipt.start = std::chrono::system_clock::now();
  receipt.programVersion = GetFileVersionText(ModulePath());
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ToU16(argv[i]));
  QwscanOptions& options = receipt.options;
  const std::optional<std::u16string> wrong = ParseQwscanOptions(arguments, options);
  if (options.ReceiptToStandardOutput()) {
    g_people = stderr;
    _setmode(_fileno(stdout), _O_BINARY);  // the document's bytes exactly as built
  }
  // Unbuffered, the C runtime hands a line to the system byte by byte: under Wine each byte
  // cost a round trip to the server, more than the scan of a small file for every line of the
  // threat list. Buffered, each Print is one write (Print flushes).
  std::setvbuf(g_people, nullptr, _IOFBF, 1 << 16);

  QwscanRun run(receipt);
  if (wrong) {
    run.Fail(RunFailure::BadArguments, ToWide(*wrong));
    std::fputs(kQwscanUsage, stderr);
  } else if (options.help) {
    std::fputs(kQwscanUsage, g_people);
  } else if (options.NothingToDo()) {
    std::fputs(kQwscanUsage, g_people);
    run.Fail(RunFailure::BadArguments, L"nothing to do: name a target, --quarantine or --restore N");
  } else if (run.Run(options) == kExitError && !RunFailed(receipt)) {
    // A failure that was printed where it happened but not recorded there.
    receipt.errors.push_back({RunFailure::LibraryNotWritten, ToU16(g_lastErrorLine)});
  }
  DescribeModuleSet(receipt);
  receipt.end = std::chrono::system_clock::now();
  int exitCode = ExitCodeOf(receipt);
  if (options.receiptPath && !WriteReceipt(options, receipt)) {
    Print(L"qwscan: cannot write the receipt to " + ToWide(*options.receiptPath) + L"\n");
    if (exitCode != kExitThreats) exitCode = kExitError;
  }
  return exitCode;
}
