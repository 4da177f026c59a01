// What comes out of a scan: snapshots of its progress while it runs, and one outcome at the end.
// Platform-neutral.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/scan_summary.h"

namespace qws {

// The counts the scan and result pages show.
struct ScanFigures {
  uint32_t filesScanned = 0;
  uint32_t threatsFound = 0;
  uint32_t threatsCleaned = 0;

  bool operator==(const ScanFigures&) const = default;
};

struct ScanProgress {
  int32_t percent = 0;  // 0..100
  std::u16string currentObject;
  ScanFigures figures;
};

// Called on the scan's own thread, often: a receiver hands the latest on and returns at once.
using ScanProgressSink = std::function<void(const ScanProgress&)>;

enum class ScanEnd {
  Finished,  // every target was scanned (or there was nothing the engine could scan)
  Stopped,   // a stop request ended it after the current object
  Failed,    // the engine could not be opened, or the scan broke off: see failureCode
};

// Why a scan failed, for a sentence the user can act on.
enum class ScanFailure {
  None,
  LibraryNotLoaded,   // the scanning library could not be loaded (or lacks a function)
  LibraryReplaced,    // the library file in the work folder is not the program's own and could
                      // not be restored: nothing was loaded
  ScannerNotCreated,  // the library could not create its scanner
  ModulesNotLoaded,   // the engine modules could not be loaded
  ScanNotStarted,     // the scan's set-up could not be made
  ScanBrokeOff,       // an error ended the scan part way
};

struct ScanOutcome {
  ScanEnd end = ScanEnd::Finished;
  int32_t failureCode = 0;  // 51, 52 (opening), 61 (the scan broke off)
  ScanFailure failure = ScanFailure::None;
  ScanFigures figures;
  // The bridge's results after this scan: every threat record of its scans so far.
  ScanSummary summary;
};

}  // namespace qws
