// The receipt of one qwscan run: what was asked, what the engine was, what was found and not
// fully scanned, what went wrong, and the exit code; written as one JSON document
// (docs/qwscan-receipt.schema.json). Platform-neutral.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/qwscan_options.h"
#include "engine/scan_outcome.h"
#include "report/incomplete_objects.h"
#include "report/scan_summary.h"

namespace qws {

inline constexpr int kExitClean = 0;       // everything scanned, nothing found
inline constexpr int kExitThreats = 1;     // a threat was found
inline constexpr int kExitError = 2;       // the run could not do what it was asked
inline constexpr int kExitIncomplete = 3;  // nothing found, but not everything was fully scanned

// What went wrong in a run. Each belongs to one stage; all but EarlierModulesInUse fail the run.
enum class RunFailure {
  BadArguments,
  WorkFolder,            // the work folder could not be made
  LibraryNotWritten,     // the scanning library could not be put into the work folder
  LibraryReplaced,       // another program's file stands in its place and could not be restored
  NoDiskSpace,           // too little space for an update
  NoUsableModules,       // the update failed and left no usable modules
  EarlierModulesInUse,   // the update failed; the last update's modules are used
  LibraryNotLoaded,
  ScannerNotCreated,
  ModulesNotLoaded,
  ScanNotStarted,
  ScanBrokeOff,
  ScanStopped,
  RestoreFailed,
  ReportNotSent,
};

enum class RunStage { Arguments, Update, Engine, Scan, Quarantine, ReportSubmission };

RunStage StageOf(RunFailure failure);
bool FailsTheRun(RunFailure failure);
// The receipt's words: "update", "report submission"; "no usable modules", "scan broke off".
std::string_view StageKeyword(RunStage stage);
std::string_view FailureKeyword(RunFailure failure);

// A failed scan's failure (ScanFailure::None when a scan failed without saying why).
RunFailure RunFailureOf(ScanFailure failure);
// One plain sentence for people on why the engine did not start or the scan failed.
std::u16string ScanFailureSentence(ScanFailure failure, std::u16string_view workFolder);

struct RunError {
  RunFailure failure;
  std::u16string message;  // the sentence qwscan printed, without its "qwscan: "
};

enum class ThreatAction { Cleaned, LeftInPlace, DeleteAtRestart };

struct ReceiptThreat {
  std::u16string path;    // the file (or target token)
  std::u16string member;  // the archive member it was found in; empty: the file itself
  std::u16string name;
  std::u16string detail;  // what the library said it did
  ThreatAction action = ThreatAction::LeftInPlace;
  std::optional<std::string> sha256;  // read before cleaning; none when it could not be read
};

// One entry per object and threat name, in order of first appearance; a later record of the
// same (a cleaning) decides its action.
std::vector<ReceiptThreat> ThreatsOf(const ScanSummary& summary);

struct ScanReceipt {
  std::string programVersion;  // the executable's file version
  std::optional<std::u16string> engineVersion;
  std::optional<uint32_t> moduleBuild;
  std::optional<std::string> moduleSetSha256;  // of the module set's manifest
  QwscanOptions options;
  std::u16string workFolder;  // the one used, once known
  std::chrono::system_clock::time_point start, end;
  uint32_t objectsScanned = 0;
  int32_t threatsFound = 0;
  int32_t cleaned = 0;
  std::vector<ReceiptThreat> threats;
  std::vector<IncompleteObject> incomplete;
  std::vector<RunError> errors;
};

// The first error that failed the run; none when it finished.
const RunError* RunFailed(const ScanReceipt& receipt);
// 1 for a threat, else 2 for a failed run, else 3 when something was not fully scanned, else 0.
int ExitCodeOf(const ScanReceipt& receipt);

// UTC as ISO 8601 with milliseconds: "2025-03-01T08:09:10.123Z".
std::string IsoUtcTime(std::chrono::system_clock::time_point time);

// The receipt as one JSON document (UTF-8, two-space indents, ending in a line end).
std::string ReceiptJson(const ScanReceipt& receipt);

}  // namespace qws
