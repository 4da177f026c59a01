// Objects the library could not scan completely, as its scan log names them: one item per such
// object (or archive member) whose result text is kIncompleteResult and whose extra text is the
// reason's keyword, followed by ": " and a detail when there is one ("limit: the nesting depth
// limit (5)", "encrypted"). The result begins with "is OK", so a reader that knows only clean
// and infected objects counts them as clean, as it always has.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qlxs {

inline constexpr char16_t kIncompleteResult[] = u"is OK (not scanned completely)";

enum class IncompleteReason {
  kLimit,         // an archive limit ended the scan: nesting depth, entries, sizes, ratio
  kEncrypted,     // an encrypted member
  kUnsupported,   // a compression method the library does not read
  kDamaged,       // the container's structure is broken
  kUnreadable,    // a read failed before the end
  kAccessDenied,  // the object could not be opened for lack of rights
};

inline constexpr std::array<std::pair<IncompleteReason, std::u16string_view>, 6> kIncompleteKeywords{{
    {IncompleteReason::kLimit, u"limit"},
    {IncompleteReason::kEncrypted, u"encrypted"},
    {IncompleteReason::kUnsupported, u"unsupported"},
    {IncompleteReason::kDamaged, u"damaged"},
    {IncompleteReason::kUnreadable, u"unreadable"},
    {IncompleteReason::kAccessDenied, u"access denied"},
}};

constexpr std::u16string_view IncompleteKeyword(IncompleteReason reason) {
  for (const auto& [known, keyword] : kIncompleteKeywords)
    if (known == reason) return keyword;
  return u"unreadable";
}

// The extra text of an item.
inline std::u16string IncompleteExtra(IncompleteReason reason, std::u16string_view detail) {
  std::u16string extra(IncompleteKeyword(reason));
  if (!detail.empty()) extra.append(u": ").append(detail);
  return extra;
}

struct IncompleteExtraParts {
  IncompleteReason reason;
  std::u16string detail;
};

// The reason and detail of an extra text; nothing when it names no known reason.
inline std::optional<IncompleteExtraParts> ParseIncompleteExtra(std::u16string_view extra) {
  for (const auto& [reason, keyword] : kIncompleteKeywords) {
    if (extra == keyword) return IncompleteExtraParts{reason, {}};
    if (extra.size() > keyword.size() + 2 && extra.substr(0, keyword.size()) == keyword &&
        extra.substr(keyword.size(), 2) == u": ")
      return IncompleteExtraParts{reason, std::u16string(extra.substr(keyword.size() + 2))};
  }
  return std::nullopt;
}

}  // namespace qlxs
