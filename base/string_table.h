// Texts of the string table, by their numbers in base/string_ids.h.
#pragma once

#include <string>

namespace qws {

std::wstring LoadText(unsigned id);
// The text with its first "%u" replaced by `count`; texts without one are returned as they are.
std::wstring FormatCount(const std::wstring& text, unsigned count);

}  // namespace qws
