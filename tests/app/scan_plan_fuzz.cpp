// The scan plan reader on any bytes: names stay within the file and the reader's buffer, and no
// plan makes the run after the restart clean unless it begins with an options line exactly as
// the writer makes it, whose switches are then the only ones used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan_plan.h"
#include "tests/targets/table_target_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const qws::ParsedScanPlan plan = qws::ParseScanPlan(bytes);
  size_t total = 0;
  for (const std::string& name : plan.names) {
    if (name.empty() || name.size() >= qws::kScanPlanReadBufferBytes || name.find('\n') != std::string::npos ||
        name.find(qws::kScanPlanOptionsMark) != std::string::npos)
      std::abort();
    total += name.size();
  }
  if (total > size) std::abort();

  // On a computer where every other name is a file: only those are scanned.
  std::vector<std::u16string> targets;
  std::set<std::u16string> files;
  for (const std::string& name : plan.names) {
    targets.emplace_back(name.begin(), name.end());
    if (targets.size() % 2) files.insert(targets.back());
  }
  const qws::test::TableTargetSystem computer({}, files);
  const qws::ScanRequest request = qws::ResumedScanRequest({plan.options, qws::TargetList(targets)}, computer);
  for (const std::u16string& target : request.targets.items())
    if (!files.count(target)) std::abort();
  if (!plan.options) {
    if (request.cleanMode != qws::CleanMode::ReportOnly) std::abort();
    return 0;
  }
  // Options were read: the file begins with their line as written, ended by a line end (LF or
  // CR LF) or the end of the text, and the scan uses exactly them.
  const std::string line = qws::ScanPlanOptionsLine(*plan.options);
  const std::string_view text = std::string_view(line).substr(0, line.size() - 1);
  if (!bytes.starts_with(text)) std::abort();
  const std::string_view after = bytes.substr(text.size());
  if (!after.empty() && after[0] != '\n' && !after.starts_with("\r\n") && after[0] != '\x1A') std::abort();
  if (request.options != *plan.options || request.cleanMode != qws::CleanMode::Automatic) std::abort();
  return 0;
}
