/*
 * Produces the threat list's export text, turns text into UTF-16LE file bytes behind a byte-order
 * mark, and builds the save dialog's filter string. The three functions share no state.
 */
#include "report/threat_list_export.h"

namespace qws {

std::u16string ThreatListExportText(const std::vector<ThreatListItem>& items,
                                    const std::vector<IncompleteObject>& incomplete, std::u16string_view heading) {
  std::u16string text;
  for (const ThreatListItem& item : items) {
    text += item.target;
    text += u'\t';
    text += item.threatName;
    text += u'\t';
    text += item.action;
    text += u"\r\n";
  }
  // The heading is written only when some object was not scanned completely.
  if (incomplete.empty()) return text;
  text += heading;
  text += u"\r\n";
  for (const IncompleteObject& object : incomplete) {
    text += object.path;
    // The member as the library names it in its log: "archive » member".
    if (!object.member.empty()) text.append(u" \u00BB ").append(object.member);
    text += u'\t';
    text += IncompleteReasonText(object);
    text += u"\r\n";
  }
  return text;
}

// Each UTF-16 unit is written low byte first, whatever the host's byte order; a surrogate pair
// passes through as two units.
std::string Utf16LeFileBytes(std::u16string_view text) {
  std::string bytes("\xFF\xFE", 2);
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::u16string TextFileFilter(std::u16string_view names) {
  const size_t bar = names.find(u'|');
  const std::u16string_view first = names.substr(0, bar);
  // Without a bar the second name is empty, leaving just " (*.*)" for it.
  const std::u16string_view second = bar == std::u16string_view::npos ? std::u16string_view() : names.substr(bar + 1);
  std::u16string filter;
  filter += first;
  filter += u" (*.txt)|*.txt|";
  filter += second;
  filter += u" (*.*)|*.*||";
  // "Text files|All files" ends as "Text files (*.txt)", NUL, "*.txt", NUL, "All files (*.*)",
  // NUL, "*.*", NUL, NUL; the closing "||" gives the double NUL that ends the list.
  for (char16_t& c : filter)
    if (c == u'|') c = u'\0';
  return filter;
}

}  // namespace qws
