/*
 * Builds the run's receipt. A failure table gives each RunFailure its stage, its keyword and
 * whether it fails the run, and the receipt's outcome and exit code are derived from that table.
 * Scan results arrive as a ScanSummary, which ThreatsOf folds into one entry per threat.
 * ReceiptJson writes everything as one ordered_json document whose keys keep the order they are
 * set in. RunFailed and ExitCodeOf serve both the JSON and wmain, so the written exitCode and the
 * code wmain starts from agree.
 */
#include "cli/scan_receipt.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/u16.h"
#include "report/threat_rows.h"
#include "scanlib/include/qlxs_incomplete.h"

namespace qws {

namespace {

using Json = nlohmann::ordered_json;

// Written first, under "format", ahead of every other key.
constexpr char kReceiptFormat[] = "qwscan-receipt/1";

// One row per RunFailure: the stage named in the receipt, the keyword used as "reason", and
// whether this failure alone makes the run fail.
struct FailureFacts {
  RunFailure failure;
  RunStage stage;
  std::string_view keyword;
  bool failsTheRun;
};

// The count in the type must match the rows. Every row fails the run except EarlierModulesInUse.
// An update that falls back to the last modules is therefore listed under errors but changes
// neither the outcome nor the exit code.
constexpr std::array<FailureFacts, 15> kFailures{{
    {RunFailure::BadArguments, RunStage::Arguments, "bad arguments", true},
    {RunFailure::WorkFolder, RunStage::Engine, "work folder", true},
    {RunFailure::LibraryNotWritten, RunStage::Engine, "library not written", true},
    {RunFailure::LibraryReplaced, RunStage::Engine, "library replaced", true},
    {RunFailure::NoDiskSpace, RunStage::Update, "no disk space", true},
    {RunFailure::NoUsableModules, RunStage::Update, "no usable modules", true},
    {RunFailure::EarlierModulesInUse, RunStage::Update, "earlier modules in use", false},
    {RunFailure::LibraryNotLoaded, RunStage::Engine, "library not loaded", true},
    {RunFailure::ScannerNotCreated, RunStage::Engine, "scanner not created", true},
    {RunFailure::ModulesNotLoaded, RunStage::Engine, "modules not loaded", true},
    {RunFailure::ScanNotStarted, RunStage::Scan, "scan not started", true},
    {RunFailure::ScanBrokeOff, RunStage::Scan, "scan broke off", true},
    {RunFailure::ScanStopped, RunStage::Scan, "scan stopped", true},
    {RunFailure::RestoreFailed, RunStage::Quarantine, "restore failed", true},
    {RunFailure::ReportNotSent, RunStage::ReportSubmission, "report not sent", true},
}};

// A linear search over the rows. A RunFailure with no row is reported as the first row: "bad
// arguments" in the arguments stage, failing the run. A new failure therefore needs its own row.
const FailureFacts& FactsOf(RunFailure failure) {
  for (const FailureFacts& facts : kFailures)
    if (facts.failure == failure) return facts;
  return kFailures[0];
}

std::string Utf8(std::u16string_view text) { return U16ToUtf8(text); }

// Text, or null when empty.
Json TextOrNull(std::u16string_view text) { return text.empty() ? Json(nullptr) : Json(Utf8(text)); }

template <class T>
Json ValueOrNull(const std::optional<T>& value) {
  // An empty optional becomes JSON null, so moduleBuild, moduleSetSha256 and a threat's sha256 are
  // written as null rather than left out.
  return value ? Json(*value) : Json(nullptr);
}

std::string_view ActionKeyword(ThreatAction action) {
  switch (action) {
    case ThreatAction::Cleaned: return "cleaned";
    case ThreatAction::DeleteAtRestart: return "delete at restart";
    case ThreatAction::LeftInPlace: break;
  }
  // LeftInPlace and any value outside the three enumerators end here.
  return "left in place";
}

// The work folder is passed in separately and is the receipt's own, which Run fills with the
// folder it resolved. The folder is therefore named even when --work was not given;
// options.workFolder itself is not written.
Json OptionsJson(const QwscanOptions& options, std::u16string_view workFolder) {
  Json json;
  json["update"] = options.update;
  json["updateUrl"] = TextOrNull(options.updateUrl);
  json["clean"] = options.clean;
  json["antiStealth"] = options.scan.antiStealth;
  json["unwanted"] = options.scan.detectUnwanted;
  json["unsafe"] = options.scan.detectUnsafe;
  json["suspicious"] = options.scan.detectSuspicious;
  json["archives"] = options.scan.scanArchives;
  json["workFolder"] = TextOrNull(workFolder);
  json["quarantine"] = options.listQuarantine;
  // A restore of 0 means no item, so it is written as null.
  json["restore"] = options.restore > 0 ? Json(options.restore) : Json(nullptr);
  json["report"] = options.printReport;
  json["submit"] = TextOrNull(options.submitTo);
  return json;
}

}  // namespace

RunStage StageOf(RunFailure failure) { return FactsOf(failure).stage; }
bool FailsTheRun(RunFailure failure) { return FactsOf(failure).failsTheRun; }
std::string_view FailureKeyword(RunFailure failure) { return FactsOf(failure).keyword; }

std::string_view StageKeyword(RunStage stage) {
  switch (stage) {
    case RunStage::Arguments: return "arguments";
    case RunStage::Update: return "update";
    case RunStage::Engine: return "engine";
    case RunStage::Scan: return "scan";
    case RunStage::Quarantine: return "quarantine";
    case RunStage::ReportSubmission: return "report submission";
  }
  // Any value outside the six stages reads as "scan".
  return "scan";
}

RunFailure RunFailureOf(ScanFailure failure) {
  switch (failure) {
    case ScanFailure::LibraryNotLoaded: return RunFailure::LibraryNotLoaded;
    case ScanFailure::LibraryReplaced: return RunFailure::LibraryReplaced;
    case ScanFailure::ScannerNotCreated: return RunFailure::ScannerNotCreated;
    case ScanFailure::ModulesNotLoaded: return RunFailure::ModulesNotLoaded;
    case ScanFailure::ScanNotStarted: return RunFailure::ScanNotStarted;
    case ScanFailure::ScanBrokeOff:
    case ScanFailure::None: break;
  }
  // ScanBrokeOff, None and any unlisted value land here. A caller passing None still gets a
  // failure that fails the run.
  return RunFailure::ScanBrokeOff;
}

std::u16string ScanFailureSentence(ScanFailure failure, std::u16string_view workFolder) {
  const std::u16string folder(workFolder);
  switch (failure) {
    case ScanFailure::LibraryNotLoaded:
      return u"the scanning engine cannot start: the scanning library in " + folder + u" could not be loaded.";
    case ScanFailure::LibraryReplaced:
      return u"the scanning library in " + folder +
             u" was replaced by another program and could not be restored; nothing was loaded.";
    case ScanFailure::ScannerNotCreated:
      return u"the scanning engine cannot start: the scanning library could not create its scanner.";
    case ScanFailure::ModulesNotLoaded:
      return u"the scanning engine cannot start: no usable engine modules in " + folder + u".";
    case ScanFailure::ScanNotStarted:
      return u"the scan failed: the scanning library could not set it up.";
    case ScanFailure::ScanBrokeOff:
    case ScanFailure::None: break;
  }
  // ScanBrokeOff, None and unlisted values share this sentence.
  return u"the scan failed: an error in the scanning library ended it part way.";
}

std::vector<ReceiptThreat> ThreatsOf(const ScanSummary& summary) {
  std::vector<ThreatListItem> items;
  // The merged list items are matched, by object name, to summary.threatFiles, which supplies the
  // file, member and SHA-256.
  MergeThreatRecords(summary.threatRecords, items);
  std::vector<ReceiptThreat> threats;
  for (const ThreatListItem& item : items) {
    if (item.threatName.empty()) continue;  // a clean sample kept for its fingerprint
    ReceiptThreat threat;
    threat.path = item.objectName;
    threat.name = item.threatName;
    threat.detail = item.action;
    bool deleteAtRestart = false;
    // Without an entry, the merged object name stays as the path, and member and sha256 stay
    // empty.
    if (const auto facts = summary.threatFiles.find(item.objectName); facts != summary.threatFiles.end()) {
      threat.path = facts->second.file;
      threat.member = facts->second.member;
      threat.sha256 = facts->second.sha256;
      deleteAtRestart = facts->second.deleteAtRestart;
    }
    // Not cleaned gives LeftInPlace, whatever deleteAtRestart says. Cleaned with deleteAtRestart
    // true gives DeleteAtRestart. Cleaned with no threatFiles entry, or with the flag false, gives
    // Cleaned.
    threat.action = !item.cleaned     ? ThreatAction::LeftInPlace
                    : deleteAtRestart ? ThreatAction::DeleteAtRestart
                                      : ThreatAction::Cleaned;
    threats.push_back(std::move(threat));
  }
  return threats;
}

// Returns the first error that fails the run, in the order recorded, or null. A receipt whose only
// error is EarlierModulesInUse counts as not failed.
const RunError* RunFailed(const ScanReceipt& receipt) {
  for (const RunError& error : receipt.errors)
    if (FailsTheRun(error.failure)) return &error;
  return nullptr;
}

int ExitCodeOf(const ScanReceipt& receipt) {
  // The order sets precedence. One threat plus a report that could not be sent still exits with
  // the threats code. Only without threats does an error outrank incomplete objects.
  if (receipt.threatsFound > 0 || !receipt.threats.empty()) return kExitThreats;
  if (RunFailed(receipt)) return kExitError;
  if (!receipt.incomplete.empty()) return kExitIncomplete;
  return kExitClean;
}

// Gives text of the form YYYY-MM-DDThh:mm:ss.mmmZ, 24 characters for a four-digit year, well
// inside the 32-byte buffer. The trailing Z holds because system_clock counts UTC.
std::string IsoUtcTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds toward earlier times, so before the clock's epoch the time of day still falls
  // between 0 and 24 hours, where a plain cast would give a negative remainder.
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
  const auto day = floor<days>(milliseconds);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::milliseconds> clock{milliseconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string ReceiptJson(const ScanReceipt& receipt) {
  // ordered_json keeps insertion order, so keys appear in the document in the order they are set
  // below; moving a line moves the key.
  Json json;
  json["format"] = kReceiptFormat;
  json["program"] = {{"name", "qwscan.exe"}, {"version", receipt.programVersion}};
  // Null when Run could not read a version text from the library.
  json["engine"] = {{"version", receipt.engineVersion ? Json(Utf8(*receipt.engineVersion)) : Json(nullptr)},
                    {"moduleBuild", ValueOrNull(receipt.moduleBuild)},
                    {"moduleSetSha256", ValueOrNull(receipt.moduleSetSha256)}};
  json["options"] = OptionsJson(receipt.options, receipt.workFolder);
  Json targets = Json::array();
  for (const std::u16string& target : receipt.options.targets) targets.push_back(Utf8(target));
  json["targets"] = std::move(targets);
  json["start"] = IsoUtcTime(receipt.start);
  json["end"] = IsoUtcTime(receipt.end);
  // The "notFullyScanned" count is the size of the list written under the same name below, so the
  // two always agree.
  json["counts"] = {{"objectsScanned", receipt.objectsScanned},
                    {"threatsFound", receipt.threatsFound},
                    {"cleaned", receipt.cleaned},
                    {"notFullyScanned", receipt.incomplete.size()}};

  Json threats = Json::array();
  for (const ReceiptThreat& threat : receipt.threats) {
    threats.push_back({{"path", Utf8(threat.path)},
                       {"member", TextOrNull(threat.member)},
                       {"name", Utf8(threat.name)},
                       {"action", ActionKeyword(threat.action)},
                       {"detail", Utf8(threat.detail)},
                       {"sha256", ValueOrNull(threat.sha256)}});
  }
  json["threats"] = std::move(threats);

  Json incomplete = Json::array();
  for (const IncompleteObject& object : receipt.incomplete) {
    incomplete.push_back({{"path", Utf8(object.path)},
                          {"member", TextOrNull(object.member)},
                          {"reason", Utf8(qlxs::IncompleteKeyword(object.reason))},
                          {"detail", TextOrNull(object.detail)}});
  }
  json["notFullyScanned"] = std::move(incomplete);

  Json errors = Json::array();
  for (const RunError& error : receipt.errors) {
    errors.push_back({{"stage", StageKeyword(StageOf(error.failure))},
                      {"reason", FailureKeyword(error.failure)},
                      {"message", Utf8(error.message)}});
  }
  json["errors"] = std::move(errors);

  // The outcome names the same failing error that RunFailed picks for the exit code. Errors that
  // do not fail the run appear only under "errors".
  if (const RunError* failed = RunFailed(receipt)) {
    json["outcome"] = {{"result", "failed"},
                       {"reason", FailureKeyword(failed->failure)},
                       {"message", Utf8(failed->message)}};
  } else {
    json["outcome"] = {{"result", "finished"}, {"reason", nullptr}, {"message", nullptr}};
  }
  // Computed from the receipt, as the process exit code is. wmain can still raise its code to the
  // error code when the receipt itself cannot be written, and this field cannot show that.
  json["exitCode"] = ExitCodeOf(receipt);
  // Text that is no valid UTF-8 cannot come from U16ToUtf8; replace keeps dump from throwing.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qws
