/*
 * Extracts the objects that were not fully scanned from a library scan log, merges them into a
 * running list without repeats, and words their reason for people.
 */
#include "report/incomplete_objects.h"

#include <algorithm>

namespace qws {

namespace {

constexpr std::u16string_view kMemberSeparator = u" \u00BB ";

}  // namespace

std::vector<IncompleteObject> IncompleteObjectsOf(const ScanLog& log) {
  std::vector<IncompleteObject> objects;
  for (const ScanLogItem& item : log) {
    // Items with another result, or whose extra text does not parse, are skipped.
    if (item.result != qlxs::kIncompleteResult) continue;
    const std::optional<qlxs::IncompleteExtraParts> parts = qlxs::ParseIncompleteExtra(item.extra);
    if (!parts) continue;
    IncompleteObject object;
    // Only the first separator splits the name: "a.zip » b.rar » c.exe" gives the path "a.zip" and
    // the member "b.rar » c.exe". Without a separator, the whole name is the path.
    const size_t separator = item.objectName.find(kMemberSeparator);
    object.path = item.objectName.substr(0, separator);
    if (separator != std::u16string::npos) object.member = item.objectName.substr(separator + kMemberSeparator.size());
    object.reason = parts->reason;
    object.detail = parts->detail;
    objects.push_back(std::move(object));
  }
  return objects;
}

void MergeIncompleteObjects(std::vector<IncompleteObject>& list, const std::vector<IncompleteObject>& found) {
  // Equality covers all four fields, and `list` grows as the loop goes, so a repeat inside `found`
  // is also added only once.
  for (const IncompleteObject& object : found)
    if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

std::u16string IncompleteReasonText(const IncompleteObject& object) {
  std::u16string text;
  switch (object.reason) {
    case qlxs::IncompleteReason::kLimit: text = u"Limit reached"; break;
    case qlxs::IncompleteReason::kEncrypted: text = u"Encrypted"; break;
    case qlxs::IncompleteReason::kUnsupported: text = u"Unsupported format"; break;
    case qlxs::IncompleteReason::kDamaged: text = u"Damaged"; break;
    case qlxs::IncompleteReason::kUnreadable: text = u"Could not be read"; break;
    case qlxs::IncompleteReason::kAccessDenied: text = u"Access denied"; break;
  }
  // E.g. kLimit with the detail "depth 5" gives "Limit reached: depth 5".
  if (!object.detail.empty()) text.append(u": ").append(object.detail);
  return text;
}

}  // namespace qws
