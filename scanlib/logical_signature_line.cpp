// A line of a logical signature module: the target description, the expression and the
// subsignatures, which become body patterns of the set (BodySignature::logical).
#include <optional>
#include <string>
#include <vector>

#include "scanlib/logical_signature.h"
#include "scanlib/signature_set.h"

namespace qws::scan {
namespace {

// Only a regular expression that is plain text (printable characters that are not special, and
// escaped special ones) with no flag but "i" is matched, as the bytes it stands for.
std::optional<std::string> PlainRegexText(std::string_view regex, std::string_view flags, bool& nocase) {
  // Any flag other than i refuses the expression; i makes the bytes match without regard to case.
  nocase = false;
  for (char flag : flags) {
    if (flag != 'i') return std::nullopt;
    nocase = true;
  }
  constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
  std::string text;
  for (size_t i = 0; i < regex.size(); ++i) {
    const char c = regex[i];
    const bool printable = c >= ' ' && c < 0x7F;
    // "foo\.exe" gives foo.exe, while "a.b" fails on its unescaped dot, and any byte outside
    // printable ASCII fails too.
    if (printable && kSpecial.find(c) == std::string_view::npos) {
      text += c;
    } else if (c == '\\' && i + 1 < regex.size() && kSpecial.find(regex[i + 1]) != std::string_view::npos) {
      text += regex[++i];  // an escaped special character stands for itself; "\d", "\x41" do not
    } else {
      return std::nullopt;
    }
  }
  // An empty expression, as in "//", yields no bytes and is refused.
  if (text.empty()) return std::nullopt;
  return text;
}

// Two lowercase hex digits per byte ("AZ" gives "415a"), so the plain text can go through
// ParseBodyPattern as a hex body pattern.
std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return hex;
}

// One subsignature of a logical signature into `patterns` (two for "::a"); an empty string, or
// why it cannot be used. A plain-text regular expression leaves its trigger in `trigger`.
std::string ParseSubsignature(std::string_view text, size_t subsignatures, BodySignature base,
                              std::vector<BodySignature>& patterns, std::optional<LogicalExpression>& trigger) {
  // Cleared first so that only a regular expression returns with a trigger.
  trigger.reset();
  if (text.starts_with("fuzzy_img#")) return "image fuzzy hashes are not supported";
  if (text.starts_with("${")) return "macro subsignatures are not supported";
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    // [offset:]trigger/regex/[flags]
    const size_t last = text.rfind('/');
    // The last slash ends the expression and the text after it holds the flags, so "0&1/abc/i" has
    // trigger "0&1", regex "abc" and flags "i"; a single slash fails.
    if (last == slash) return "the regular expression has no end";
    std::string_view head = text.substr(0, slash);
    // The part before the head's first colon is an offset and the rest is the trigger expression.
    if (const size_t colon = head.find(':'); colon != std::string_view::npos) {
      if (!ParseBodyOffset(head.substr(0, colon), base)) return "the offset cannot be read";
      head = head.substr(colon + 1);
    }
    bool nocase = false;
    const auto plain = PlainRegexText(text.substr(slash + 1, last - slash - 1), text.substr(last + 1), nocase);
    if (!plain) return "pcre not supported";
    LogicalExpression expression;
    // The trigger may name any subsignature of the line; one that names a triggered subsignature
    // is refused later by ParseLogicalSignatureLine.
    if (std::string error = expression.Parse(head, subsignatures); !error.empty()) return "the regular expression's " + error;
    BodySignature pattern = std::move(base);
    if (!ParseBodyPattern(HexOf(*plain), pattern.segments, {nocase, false})) return "the regular expression is too short";
    patterns.push_back(std::move(pattern));
    trigger = std::move(expression);
    return {};
  }
  if (text.find("(>>") != std::string_view::npos || text.find("(<<") != std::string_view::npos)
    return "byte compare subsignatures are not supported";
  std::string_view modifiers;
  // The "::" modifiers are cut off before the offset colon is looked for, since "::" itself
  // contains colons.
  if (const size_t mark = text.find("::"); mark != std::string_view::npos) {
    modifiers = text.substr(mark + 2);
    text = text.substr(0, mark);
  }
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (!ParseBodyOffset(text.substr(0, colon), base)) return "the offset cannot be read";
    text = text.substr(colon + 1);
  }
  bool nocase = false, wide = false, ascii = false, word = false;
  for (char modifier : modifiers) {
    switch (modifier) {
      case 'i': nocase = true; break;
      case 'w': wide = true; break;
      case 'a': ascii = true; break;
      case 'f': word = true; break;
      default: return "subsignature modifier '" + std::string(1, modifier) + "' is not supported";
    }
  }
  // ASCII is the default; "::w" gives only the wide form and "::wa" both, so one subsignature can
  // add two patterns sharing its index.
  if (!wide) ascii = true;
  for (const bool as_wide : {false, true}) {
    if (as_wide ? !wide : !ascii) continue;
    BodySignature pattern = base;
    // "f" asks for word bounds of the form being built.
    pattern.word = !word ? WordBounds::kNone : as_wide ? WordBounds::kWide : WordBounds::kAscii;
    if (!ParseBodyPattern(text, pattern.segments, {nocase, as_wide})) return "the body pattern cannot be used";
    patterns.push_back(std::move(pattern));
  }
  return {};
}

// Splits at ';' (subsignatures hold ':').
std::vector<std::string_view> SplitSemicolons(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t semicolon = line.find(';', start);
    // Empty fields are kept, so "a;;b" gives three fields and a line with no ';' gives one.
    fields.push_back(line.substr(start, semicolon == std::string_view::npos ? semicolon : semicolon - start));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return fields;
}

}  // namespace

std::string ParseLogicalSignatureLine(std::string_view line, SignatureSet& set) {
  const std::vector<std::string_view> fields = SplitSemicolons(line);
  // Name, target description, expression and at least one subsignature.
  if (fields.size() < 4 || fields[0].empty()) return "too few fields";
  const size_t subsignatures = fields.size() - 3;
  if (subsignatures > kMaxSubsignatures) return "more than 64 subsignatures";
  // Checked before parsing so the index given to base.logical stays below kNotLogical - 1.
  if (set.logicals.size() >= kNotLogical - 1) return "the signature store is full";
  LogicalSignature logical;
  logical.name = std::string(fields[0]);
  logical.subsignatures = static_cast<uint8_t>(subsignatures);
  if (std::string error = ParseTargetDescription(fields[1], logical); !error.empty()) return error;
  if (std::string error = logical.expression.Parse(fields[2], subsignatures); !error.empty()) return error;
  BodySignature base;
  base.name = logical.name;
  base.target = logical.target;
  // Every pattern records the index the signature will take, which holds because the signature is
  // appended only after all checks pass.
  base.logical = static_cast<uint32_t>(set.logicals.size());
  std::vector<BodySignature> patterns;
  std::vector<bool> triggered(subsignatures, false);
  for (size_t i = 0; i < subsignatures; ++i) {
    base.subsignature = static_cast<uint8_t>(i);
    std::optional<LogicalExpression> trigger;
    if (std::string error = ParseSubsignature(fields[3 + i], subsignatures, base, patterns, trigger); !error.empty())
      return error;
    if (trigger) {
      triggered[i] = true;
      logical.triggers.emplace_back(static_cast<uint8_t>(i), std::move(*trigger));
    }
  }
  // Checked after all subsignatures since a trigger may name a later one; this rule is what lets
  // LogicalSignatureMatches clear counts in any order.
  for (const auto& [index, trigger] : logical.triggers)
    for (size_t i = 0; i < subsignatures; ++i)
      if (triggered[i] && trigger.Uses(i)) return "a regular expression's trigger names another regular expression";
  // Nothing is added to the set until the whole line has parsed, so a refused line leaves it
  // unchanged.
  set.logicals.push_back(std::move(logical));
  for (BodySignature& pattern : patterns) set.bodies.push_back(std::move(pattern));
  return {};
}


}  // namespace qws::scan
