/*
 * Writes and reads the scan plan file in the work folder. WriteScanPlan recreates the file empty,
 * then appends the options line and one line per name, each name converted to the system ANSI code
 * page and cut to fit the reader's buffer. ReadScanPlan reads the bytes up to a size limit, leaves
 * the line rules to ParseScanPlan, and turns the names back into UTF-16 targets. Both return 0, or
 * -1 when the file cannot be created or opened.
 */
#include "app/scan_plan_win.h"

#include "app/scan_plan.h"
#include "base/scoped_handle.h"
#include "base/u16.h"

namespace qws {

namespace {

// The first call, with no buffer, only counts the bytes; the second fills a string of exactly that
// size, and a failed count gives an empty string.
std::string ToCodePage(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (chars <= 0) return {};
  std::wstring out(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, out.data(), chars);
  return out;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Appends one line; the file is opened for each line, so that every line written is on the disk
// even when the program ends before the next.
void AppendLine(const std::wstring& path, const std::string& line) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_WRITE_THROUGH, nullptr));
  if (!file) return;
  DWORD written = 0;
  if (SetFilePointer(file.get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER)
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

// A name that fits is returned whole; otherwise the longest prefix that fits is kept, so a
// surrogate pair is converted together and never split.
std::string ToCodePageCut(std::wstring_view name, UINT codePage, size_t maxBytes) {
  std::string whole = ToCodePage(name, codePage);
  if (whole.size() <= maxBytes) return whole;
  // Grow the prefix one character at a time; a character's bytes come whole or not at all.
  std::string cut;
  size_t taken = 0;
  while (taken < name.size()) {
    // A high surrogate in the last position is taken alone, as one unit.
    const size_t step = IsHighSurrogate(name[taken]) && taken + 1 < name.size() ? 2 : 1;
    std::string longer = ToCodePage(name.substr(0, taken + step), codePage);
    if (longer.size() > maxBytes) break;
    cut = std::move(longer);
    taken += step;
  }
  return cut;
}

std::wstring ScanPlanPath(const std::wstring& workFolder) { return workFolder + L"\\" + kScanPlanFileName; }

int WriteScanPlan(const std::wstring& workFolder, const ScanOptions& options,
                  const std::vector<std::u16string>& names) {
  const std::wstring path = ScanPlanPath(workFolder);
  {
    ScopedHandle created(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!created) return -1;
  }
  AppendLine(path, ScanPlanOptionsLine(options));
  for (const std::u16string& name : names) {
    const std::string line =
        ScanPlanLine(ToCodePageCut(ToWide(name), CP_ACP, kScanPlanNameMaxBytes));
    // A name that converts to nothing writes no line, because an empty line stops the reader.
    if (!line.empty()) AppendLine(path, line);
  }
  return 0;
}

int ReadScanPlan(const std::wstring& workFolder, ScanPlan& plan) {
  const std::wstring path = ScanPlanPath(workFolder);
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return -1;
  // The plan holds some objects of one run; a file far beyond that is not read past this.
  constexpr DWORD kMaxPlanBytes = 64u << 20;
  std::string bytes;
  char buffer[64 * 1024];
  DWORD got = 0;
  // Reading stops at end of file, on a read error, or once the limit is reached; the last read can
  // add up to 64 KiB beyond it.
  while (bytes.size() < kMaxPlanBytes && ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ParsedScanPlan parsed = ParseScanPlan(bytes);
  std::vector<std::u16string> names;
  for (const std::string& name : parsed.names) names.push_back(ToU16(FromAnsi(name)));
  // Stays empty when the first line is not exactly an options line, and the resumed scan then only
  // reports.
  plan.options = parsed.options;
  plan.targets = TargetList(std::move(names));
  return 0;
}

}  // namespace qws
