// Writing and reading the scan plan, a file of the work folder (never of the current directory,
// which a file dialog may have changed).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/scan_plan.h"

namespace qws {

// `name` in code page `codePage`, cut to at most `maxBytes` bytes at a character boundary, so
// that a cut never leaves half of a multi-byte character (or of a surrogate pair) behind.
// Characters the code page lacks become its default character.
std::string ToCodePageCut(std::wstring_view name, UINT codePage, size_t maxBytes);

// "<work folder>\qws2scanplan.txt".
std::wstring ScanPlanPath(const std::wstring& workFolder);

// Creates or empties the work folder's plan, then appends the options line and one line per
// name (in the ANSI code page, cut at 1022 bytes); an empty name is left out. 0, or -1 when the
// file cannot be created. A line whose append fails is dropped.
int WriteScanPlan(const std::wstring& workFolder, const ScanOptions& options,
                  const std::vector<std::u16string>& names);

// The plan's options and its names, one target each; 0, or -1 when the file cannot be opened.
int ReadScanPlan(const std::wstring& workFolder, ScanPlan& plan);

}  // namespace qws
