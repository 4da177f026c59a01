#include "app/scan_plan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qws {

namespace {

constexpr std::string_view kOptionsWord = "*options";

// The switches in the order the options line names them.
using Switch = bool ScanOptions::*;
constexpr std::array<std::pair<std::string_view, Switch>, 5> kSwitches = {{
    {"unwanted", &ScanOptions::detectUnwanted},
    {"unsafe", &ScanOptions::detectUnsafe},
    {"suspicious", &ScanOptions::detectSuspicious},
    {"archives", &ScanOptions::scanArchives},
    {"antistealth", &ScanOptions::antiStealth},
}};

// The white space that a blank in a formatted-input pattern consumes.
bool IsPatternSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What a text-mode read delivers: CR LF becomes LF, the first Ctrl+Z ends the text.
std::string TextModeBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1A') break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

// The lines as the pattern reads them.
std::vector<std::string> PatternLines(std::string_view fileBytes) {
  const std::string text = TextModeBytes(fileBytes);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    // "%[^\n]" matches nothing on an empty line; a longer line than the buffer holds is not
    // taken in part.
    if (end == at || end - at >= kScanPlanReadBufferBytes) break;
    lines.emplace_back(text, at, end - at);
    at = end;
    while (at < text.size() && IsPatternSpace(text[at])) ++at;
  }
  return lines;
}

std::string OptionsText(const ScanOptions& options) {
  std::string text(kOptionsWord);
  for (const auto& [name, field] : kSwitches) {
    text += ' ';
    text += name;
    text += options.*field ? "=1" : "=0";
  }
  return text;
}

// Only the exact text the writer makes is read: anything else (a switch missing, repeated,
// misspelt or out of order, another value, a stray blank) gives no options at all.
std::optional<ScanOptions> ReadOptions(std::string_view line) {
  ScanOptions options;
  std::string_view rest = line;
  if (!rest.starts_with(kOptionsWord)) return std::nullopt;
  rest.remove_prefix(kOptionsWord.size());
  for (const auto& [name, field] : kSwitches) {
    if (rest.size() < name.size() + 3 || rest[0] != ' ' || rest.substr(1, name.size()) != name ||
        rest[name.size() + 1] != '=')
      return std::nullopt;
    const char value = rest[name.size() + 2];
    if (value != '0' && value != '1') return std::nullopt;
    options.*field = value == '1';
    rest.remove_prefix(name.size() + 3);
  }
  if (!rest.empty()) return std::nullopt;
  return options;
}

}  // namespace

std::string ScanPlanLine(std::string_view ansiName) {
  if (ansiName.empty()) return {};
  std::string line(ansiName.substr(0, kScanPlanNameMaxBytes));
  line.push_back('\n');
  return line;
}

std::string ScanPlanOptionsLine(const ScanOptions& options) { return OptionsText(options) + "\n"; }

ParsedScanPlan ParseScanPlan(std::string_view fileBytes) {
  std::vector<std::string> lines = PatternLines(fileBytes);
  ParsedScanPlan plan;
  if (!lines.empty()) plan.options = ReadOptions(lines.front());
  for (std::string& line : lines)
    if (line.find(kScanPlanOptionsMark) == std::string::npos) plan.names.push_back(std::move(line));
  return plan;
}

ScanRequest ResumedScanRequest(const ScanPlan& plan, const TargetSystem& system) {
  ScanRequest request;
  std::vector<std::u16string> files;
  for (const std::u16string& name : plan.targets.items())
    if (system.IsExistingNonFolder(name)) files.push_back(name);
  request.targets = TargetList(std::move(files));
  if (plan.options) {
    request.options = *plan.options;
    request.cleanMode = CleanMode::Automatic;
    return request;
  }
  request.options.detectUnwanted = true;
  request.options.detectUnsafe = true;
  request.options.detectSuspicious = true;
  request.options.scanArchives = true;
  request.options.antiStealth = true;
  request.cleanMode = CleanMode::ReportOnly;
  return request;
}

}  // namespace qws
