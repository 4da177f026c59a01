// The threat list as text: what the clipboard receives and what the text file holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/incomplete_objects.h"
#include "report/threat_rows.h"

namespace qws {

// One line per item, in item order: target, tab, threat name, tab, action, CR LF; no header.
// Then, when the scan could not look into some objects completely, the line `heading` and one
// line per object: path, " » " and member when it is one, tab, the reason's text, CR LF.
std::u16string ThreatListExportText(const std::vector<ThreatListItem>& items,
                                    const std::vector<IncompleteObject>& incomplete = {},
                                    std::u16string_view heading = {});

// The file's bytes: the byte-order mark FF FE, then the text in UTF-16LE without a terminator.
std::string Utf16LeFileBytes(std::u16string_view text);

// The save dialog's filter from the two names of "Text files|All files": "<first> (*.txt)|*.txt|
// <second> (*.*)|*.*||", each '|' then a NUL as the dialog wants it.
std::u16string TextFileFilter(std::u16string_view names);

}  // namespace qws
