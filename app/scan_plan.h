// The scan plan "qws2scanplan.txt": what the run after a restart cleans. Its first line holds
// the detection switches of the run that wrote it; every further line names one object whose
// cleaning that run could only finish at the restart. Single-byte text in the system ANSI code
// page, each line ended by a single "\n", read back with the rules of the formatted-input
// pattern "%[^\n]\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_request.h"
#include "targets/target_list.h"

namespace qws {

inline constexpr wchar_t kScanPlanFileName[] = L"qws2scanplan.txt";
// A name is cut to this many bytes, so that the line with its "\n" fits 1023 bytes.
inline constexpr size_t kScanPlanNameMaxBytes = 1022;
// The reader's line buffer: a line must leave room for its terminating zero.
inline constexpr size_t kScanPlanReadBufferBytes = 1024;
// Begins the options line. No file name can hold '*', so a line that holds it anywhere is never
// taken for an object.
inline constexpr char kScanPlanOptionsMark = '*';

// The line of one name already converted (and cut) to the ANSI code page; empty when the name
// is empty, because an empty line first in the file would hide every name after it.
std::string ScanPlanLine(std::string_view ansiName);

// The first line: "*options unwanted=1 unsafe=0 suspicious=1 archives=1 antistealth=0\n".
std::string ScanPlanOptionsLine(const ScanOptions& options);

struct ParsedScanPlan {
  // The switches of the run that wrote the plan; none when the first line is not exactly an
  // options line as written above (a plan of an earlier version, which held names only, or a
  // damaged one).
  std::optional<ScanOptions> options;
  // The objects, in the order written; no name holds the options mark.
  std::vector<std::string> names;
};

// A plan file's bytes, read as a text-mode stream (CR LF reads as LF, Ctrl+Z ends the text):
// a line is a run of bytes up to "\n"; the white space after it, blank lines and leading blanks
// of the next line included, is skipped. Reading stops at the end, at an empty first line, or
// at a line that does not fit the reader's buffer (1024 bytes or more).
ParsedScanPlan ParseScanPlan(std::string_view fileBytes);

// A plan with its names as targets.
struct ScanPlan {
  std::optional<ScanOptions> options;
  TargetList targets;
};

// The scan of the run after the restart: the plan's objects, cleaned with the switches the user
// chose for the run that wrote the plan.
//
// Only names of existing files are taken. The plan names files; a folder or a drive in a
// damaged plan would have the scan walk it and clean everything found there.
//
// A plan without its options line is only scanned and reported, never cleaned. Such a plan
// comes from an earlier version, which wrote every infected object of its run, those the user
// declined or left unchecked included, and cleaned them all with every category switched on;
// nothing in it tells the objects the user chose apart. Cleaning none of them loses nothing the
// user asked for: an object whose cleaning waited for the restart was copied into the
// quarantine before Windows was asked to delete it at the restart. It is scanned with every
// category on all the same, so that the page after the restart shows whatever is still there.
// A damaged options line reads as no options line.
ScanRequest ResumedScanRequest(const ScanPlan& plan, const TargetSystem& system);

}  // namespace qws
