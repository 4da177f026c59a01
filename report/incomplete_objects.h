// Objects the library did not scan completely, taken from its scan logs: the third state of an
// object beside clean and infected.
#pragma once

#include <string>
#include <vector>

#include "report/scan_log.h"
#include "scanlib/include/qlxs_incomplete.h"

namespace qws {

struct IncompleteObject {
  std::u16string path;    // the file (or target) scanned
  std::u16string member;  // the member path inside it ("a.zip » b.exe"); empty: the object itself
  qlxs::IncompleteReason reason = qlxs::IncompleteReason::kUnreadable;
  std::u16string detail;  // which limit, which method, which error; may be empty

  bool operator==(const IncompleteObject&) const = default;
};

// The log's items that name an object not scanned completely, in log order.
std::vector<IncompleteObject> IncompleteObjectsOf(const ScanLog& log);

// Adds the objects that `list` does not hold yet (a cleaning scan sees the same object again).
void MergeIncompleteObjects(std::vector<IncompleteObject>& list, const std::vector<IncompleteObject>& found);

// The reason in a few words for people: "Encrypted", "Limit reached: the nesting depth limit (5)".
std::u16string IncompleteReasonText(const IncompleteObject& object);

}  // namespace qws
