/*
 * Turns the text of signature modules into a SignatureSet, one line at a time, and answers where a
 * body signature may start matching. ParseModule trims each line, skips blank and '#' lines, and
 * splits the rest on colons. It then sends the line by format to the hash-line parser, which fills
 * a HashSignatures store through Add, or to the body-line parser, which reads target type, offset
 * and pattern. ParseBodyPattern builds segments from the hex, then widens, case-folds, measures
 * and anchors each one. A line that fails is not fatal: its reason string is counted in the set
 * through Reject. HashSignatures::Sort must run after the last Add and before any lookup.
 */
#include "scanlib/signature_set.h"

#include <algorithm>
#include <charconv>

namespace qws::scan {
namespace {

// Bounds that keep every pattern cheap to verify from a short history of the stream.
constexpr size_t kMaxSegmentLength = 4096;
// ParseBodyPattern refuses a pattern that would need a 65th segment, so a pattern has at most 64.
constexpr size_t kMaxSegments = 64;
// ChooseAnchor keeps only the first 32 bytes of a longer run of known bytes.
constexpr size_t kMaxAnchor = 32;
// A segment whose longest run of known bytes is shorter than 2 makes the whole pattern unusable.
constexpr size_t kMinAnchor = 2;
// For example "{4}" becomes four elements with mask 0x00, while "{129}" or "{2-4}" starts a new
// segment.
constexpr uint64_t kFoldedGapMax = 128;  // exact gaps up to this become wildcards

// The -1 lets every caller reject a character that is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Odd lengths fail at once; "4a" and "4A" both give the byte 0x4A.
bool ParseHexBytes(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// Decimal only, and the whole text must be consumed: "", "12x", "-5", "+5" and values beyond 64
// bits all fail.
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The first `count` colon-separated fields of a line; how many there were, up to `count`. No
// allocation: modules hold millions of lines.
size_t SplitFields(std::string_view line, std::string_view* fields, size_t count) {
  // A missing colon makes the current field run to the end of the line. For example "a:b" with
  // count 4 gives two fields.
  size_t found = 0, start = 0;
  while (found < count) {
    const size_t colon = line.find(':', start);
    // The length npos passed to substr takes the rest of the line.
    fields[found++] = line.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return found;
}

// The capacity check runs before any byte is written, so a digest longer than the buffer is
// refused rather than overrunning it. `length` is set only on success.
bool ParseHexInto(std::string_view hex, uint8_t* out, size_t capacity, size_t& length) {
  if (hex.size() % 2 || hex.size() / 2 > capacity) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  length = hex.size() / 2;
  return true;
}

// ASCII letters only; bytes 0x80 and above never count as letters.
bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// An element whose byte is known: exact, or a letter of either case.
bool IsAnchorable(const PatternElement& element) {
  // Only single bytes qualify. Group elements and nibble or full wildcards break a run of
  // anchorable bytes.
  return element.group == 0 && (element.mask == 0xFF || (element.mask == 0xDF && IsLetter(element.value)));
}

// As UTF-16 text: each byte followed by a zero byte, gaps twice as long.
void Widen(PatternSegment& segment) {
  std::vector<PatternElement> wide;
  wide.reserve(segment.elements.size() * 2);
  for (const PatternElement& element : segment.elements) {
    wide.push_back(element);
    if (element.group == 0) wide.push_back({0, 0xFF, 0});
  }
  for (auto& alternatives : segment.groups) {
    for (std::string& alternative : alternatives) {
      std::string widened;
      for (char c : alternative) widened += {c, '\0'};
      alternative = std::move(widened);
    }
  }
  segment.elements = std::move(wide);
  // Doubling saturates: a gap of 3 becomes 6, while an unbounded gap, or one above half the
  // maximum, stays unbounded.
  auto twice = [](uint64_t n) { return n == kUnbounded || n > kUnbounded / 2 ? kUnbounded : n * 2; };
  segment.gap_min = twice(segment.gap_min);
  segment.gap_max = twice(segment.gap_max);
}

// ASCII letters in either case: a letter's byte loses its case bit (upper case, mask 0xDF);
// the alternatives of a group are repeated in every mix of cases, within a bound.
bool FoldCase(PatternSegment& segment) {
  constexpr size_t kMaxAlternatives = 256;
  segment.nocase = true;
  for (PatternElement& element : segment.elements) {
    // Only exact letter bytes are folded; a nibble-masked byte keeps its mask. The stored value is
    // the upper-case form.
    if (element.group == 0 && element.mask == 0xFF && IsLetter(element.value)) {
      element.value &= 0xDF;
      element.mask = 0xDF;
    }
  }
  for (auto& alternatives : segment.groups) {
    std::vector<std::string> all;
    for (const std::string& alternative : alternatives) {
      // Each letter doubles the variants. For example "ab" gives "a","A" after the first byte,
      // then "ab","Ab","aB","AB".
      std::vector<std::string> variants{""};
      for (char c : alternative) {
        const uint8_t byte = static_cast<uint8_t>(c);
        const size_t count = variants.size();
        for (size_t i = 0; i < count; ++i) {
          if (IsLetter(byte)) variants.push_back(variants[i] + static_cast<char>(byte ^ 0x20));
          variants[i] += c;
        }
        // The bound is checked after every byte, so one alternative with 9 letters (512 variants)
        // refuses the whole pattern.
        if (all.size() + variants.size() > kMaxAlternatives) return false;
      }
      all.insert(all.end(), variants.begin(), variants.end());
    }
    // Sorting and removing duplicates drops repeats from alternatives that differ only in case.
    // For example "(61|41)" yields "A" and "a" once each.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    alternatives = std::move(all);
  }
  return true;
}

// Picks the longest run of known bytes as the segment's anchor.
bool ChooseAnchor(PatternSegment& segment) {
  // `position` counts bytes, not elements, since a group adds its alternatives' length, so
  // anchor_offset is a byte offset into the segment. Ties keep the earliest run, because only a
  // strictly longer run replaces the best.
  size_t best_start = 0, best_length = 0, position = 0, run_start = 0, run_length = 0;
  for (const PatternElement& element : segment.elements) {
    if (IsAnchorable(element)) {
      if (run_length == 0) run_start = position;
      ++run_length;
      if (run_length > best_length) {
        best_length = run_length;
        best_start = run_start;
      }
    } else {
      run_length = 0;
    }
    position += segment.LengthOf(element);
  }
  if (best_length < kMinAnchor) return false;
  best_length = std::min(best_length, kMaxAnchor);
  segment.anchor_offset = static_cast<uint32_t>(best_start);
  segment.anchor.clear();
  position = 0;
  // Every element inside the chosen range is a single anchorable byte, so this pass copies exactly
  // the run. Folded letters arrive upper case.
  for (const PatternElement& element : segment.elements) {
    if (position >= best_start && position < best_start + best_length)
      segment.anchor.push_back(static_cast<char>(element.value));
    position += segment.LengthOf(element);
  }
  return true;
}

// Accepts "n" (exactly n), "n-" (n or more), "-m" (0 to m) and "n-m". "-" alone, and a low bound
// above the high one, are refused; for example "-8" gives 0..8.
bool ParseGap(std::string_view text, uint64_t& low, uint64_t& high) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseNumber(text, low)) return false;
    high = low;
    return true;
  }
  const std::string_view first = text.substr(0, dash), second = text.substr(dash + 1);
  if (first.empty() && second.empty()) return false;
  low = 0;
  high = kUnbounded;
  if (!first.empty() && !ParseNumber(first, low)) return false;
  if (!second.empty() && !ParseNumber(second, high)) return false;
  return low <= high;
}

}  // namespace

// Prefixes are case-sensitive, and any other name counts as malware.
Category CategoryOf(std::string_view name) {
  if (name.starts_with("PUA.")) return Category::kUnwanted;
  if (name.starts_with("Unsafe.")) return Category::kUnsafe;
  if (name.starts_with("Suspicious.")) return Category::kSuspicious;
  return Category::kMalware;
}

// The extension follows the last dot and is lower-cased, so "daily.HDB" gives kHdb. A name that
// only starts with a dot, such as ".hdb", is unknown.
ModuleFormat FormatOfModuleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return ModuleFormat::kUnknown;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static constexpr std::pair<std::string_view, ModuleFormat> kFormats[] = {
      {"hdb", ModuleFormat::kHdb}, {"hsb", ModuleFormat::kHsb},   {"ndb", ModuleFormat::kNdb},
      {"ldb", ModuleFormat::kLdb}, {"fp", ModuleFormat::kFp},     {"sfp", ModuleFormat::kSfp},
      {"ign2", ModuleFormat::kIgn2}, {"mdb", ModuleFormat::kMdb}, {"msb", ModuleFormat::kMsb},
  };
  for (const auto& [known, format] : kFormats)
    if (extension == known) return format;
  return ModuleFormat::kUnknown;
}

std::string SignatureSet::RejectionSummary() const {
  if (rejected_lines == 0) return {};
  std::string text = std::to_string(rejected_lines) + (rejected_lines == 1 ? " line" : " lines") + " not usable:";
  bool first = true;
  // Reasons come out in the map's order, sorted by their text, not by count.
  for (const auto& [reason, count] : rejections) {
    text += (first ? " " : ", ") + std::to_string(count) + " " + reason;
    first = false;
  }
  return text;
}

// `current` is the segment being built. Gaps met in a row are summed into the pending bounds and
// settled only when the next byte or group arrives.
bool ParseBodyPattern(std::string_view hex, std::vector<PatternSegment>& segments, PatternForm form) {
  segments.clear();
  PatternSegment current;
  uint64_t pending_min = 0, pending_max = 0;
  bool pending_gap = false;

  auto add_gap = [&](uint64_t low, uint64_t high) {
    // Returning false here makes the whole pattern unusable.
    if (current.elements.empty() && segments.empty()) return false;  // leading gap
    pending_gap = true;
    // Sums saturate. For example "{2}{3}" becomes an exact gap of 5, folded as wildcards, while
    // "*{2}" becomes 2..unbounded.
    pending_min = pending_min + low < pending_min ? kUnbounded : pending_min + low;
    pending_max = (high == kUnbounded || pending_max + high < pending_max) ? kUnbounded
                                                                          : pending_max + high;
    return true;
  };
  // A gap is folded into the segment as wildcards when it is exact and short; otherwise it
  // starts the next segment.
  auto settle_gap = [&]() {
    if (!pending_gap) return true;
    pending_gap = false;
    if (pending_min == pending_max && pending_max <= kFoldedGapMax) {
      // Each wildcard counts as one byte of the segment's length.
      for (uint64_t i = 0; i < pending_max; ++i) current.elements.push_back({0, 0x00, {}});
    } else {
      // The check counts the final segment pushed after the loop, which is how the 64-segment
      // bound holds.
      if (segments.size() + 1 >= kMaxSegments) return false;
      segments.push_back(std::move(current));
      current = PatternSegment{};
      // The gap is stored on the segment that follows it, which is why the first segment's gap
      // fields go unused.
      current.gap_min = pending_min;
      current.gap_max = pending_max;
    }
    pending_min = pending_max = 0;
    return true;
  };

  size_t i = 0;
  while (i < hex.size()) {
    const char c = hex[i];
    if (c == '*') {
      if (!add_gap(0, kUnbounded)) return false;
      ++i;
    } else if (c == '{') {
      const size_t close = hex.find('}', i);
      uint64_t low = 0, high = 0;
      if (close == std::string_view::npos || !ParseGap(hex.substr(i + 1, close - i - 1), low, high) ||
          !add_gap(low, high))
        return false;
      i = close + 1;
    } else if (c == '(') {
      const size_t close = hex.find(')', i);
      // The gap is settled before the group, so the group lands after any folded wildcards or in
      // the new segment.
      if (close == std::string_view::npos || !settle_gap()) return false;
      std::vector<std::string> alternatives;
      std::string_view body = hex.substr(i + 1, close - i - 1);
      size_t start = 0;
      while (true) {
        const size_t bar = body.find('|', start);
        std::string bytes;
        if (!ParseHexBytes(body.substr(start, bar == std::string_view::npos ? bar : bar - start),
                           bytes) ||
            bytes.empty())
          return false;
        // Every alternative must be valid, non-empty hex of one length, so "(4142|43)" is refused.
        // Group elements count as a fixed length.
        if (!alternatives.empty() && bytes.size() != alternatives.front().size()) return false;
        alternatives.push_back(std::move(bytes));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
      // A group needs at least two alternatives. Its 1-based index must also fit the element's
      // 16-bit group field.
      if (alternatives.size() < 2 || current.groups.size() >= std::numeric_limits<uint16_t>::max())
        return false;
      current.groups.push_back(std::move(alternatives));
      current.elements.push_back({0, 0xFF, static_cast<uint16_t>(current.groups.size())});
      i = close + 1;
    } else {
      if (i + 1 >= hex.size() || !settle_gap()) return false;
      const char second = hex[i + 1];
      PatternElement element;
      if (c == '?' && second == '?') {
        element.mask = 0x00;
      } else if (c == '?') {
        const int low = HexValue(second);
        if (low < 0) return false;
        element.value = static_cast<uint8_t>(low);
        element.mask = 0x0F;
      } else if (second == '?') {
        const int high = HexValue(c);
        if (high < 0) return false;
        element.value = static_cast<uint8_t>(high << 4);
        element.mask = 0xF0;
      } else {
        const int high = HexValue(c), low = HexValue(second);
        if (high < 0 || low < 0) return false;
        element.value = static_cast<uint8_t>(high * 16 + low);
      }
      current.elements.push_back(std::move(element));
      i += 2;
    }
  }
  if (pending_gap || current.elements.empty()) return false;  // trailing gap or empty pattern
  segments.push_back(std::move(current));
  // Length is computed only after Widen and FoldCase, so the 4096 limit and the anchor apply to
  // the bytes actually matched; widening doubles a segment's length.
  for (PatternSegment& segment : segments) {
    if (form.wide) Widen(segment);
    if (form.nocase && !FoldCase(segment)) return false;
    segment.length = 0;
    for (const PatternElement& element : segment.elements)
      segment.length += segment.LengthOf(element);
    if (segment.length > kMaxSegmentLength || !ChooseAnchor(segment)) return false;
  }
  return true;
}

// Indexes run through MD5, then SHA-1, then SHA-256. With 2 MD5 and 3 SHA-1 records, index 4 gives
// sha1_[2]; past the end, at() throws std::out_of_range.
HashSignature HashSignatures::operator[](size_t index) const {
  auto view = [this](DigestKind kind, const auto& record) {
    const uint64_t size = record.size();
    return HashSignature{
        kind,
        {reinterpret_cast<const char*>(record.digest.data()), record.digest.size()},
        size == kAnySize,
        size == kAnySize ? 0 : size,
        NameOf(record.name_offset, record.name_length)};
  };
  if (index < md5_.size()) return view(DigestKind::kMd5, md5_[index]);
  index -= md5_.size();
  if (index < sha1_.size()) return view(DigestKind::kSha1, sha1_[index]);
  return view(DigestKind::kSha256, sha256_.at(index - sha1_.size()));
}

bool HashSignatures::Add(DigestKind kind, std::string_view digest, bool any_size, uint64_t size,
                         std::string_view name) {
  // Each name block holds 2^20 bytes.
  constexpr size_t kBlock = size_t{1} << kNameBlockBits;
  // A real size equal to kAnySize would read back as "any size", so it is refused. A name longer
  // than one block could never be placed.
  if (name.size() > kBlock || (!any_size && size == kAnySize))
    return false;  // the last: "any size"
  // A name never straddles two blocks; a new one is opened when the name would overflow the
  // current block.
  if (name_blocks_.empty() || name_blocks_.back().size() + name.size() > kBlock) {
    // name_offset is 32 bits, 20 for the position inside a block and 12 for the block, so at most
    // 4096 blocks.
    if (name_blocks_.size() >= (uint64_t{1} << (32 - kNameBlockBits))) return false;
    name_blocks_.emplace_back();
    name_blocks_.back().reserve(kBlock);
  }
  std::string& names = name_blocks_.back();
  const uint64_t stored_size = any_size ? kAnySize : size;
  auto add = [&](auto& records) {
    typename std::decay_t<decltype(records)>::value_type record;
    // Each kind's record fixes the digest length at 16, 20 or 32 bytes; a mismatch adds nothing.
    if (digest.size() != record.digest.size()) return false;
    std::memcpy(record.digest.data(), digest.data(), digest.size());
    record.size_low = static_cast<uint32_t>(stored_size);
    record.size_high = static_cast<uint32_t>(stored_size >> 32);
    record.name_offset =
        static_cast<uint32_t>(((name_blocks_.size() - 1) << kNameBlockBits) + names.size());
    record.name_length = static_cast<uint32_t>(name.size());
    records.push_back(record);
    names.append(name);
    return true;
  };
  switch (kind) {
    case DigestKind::kMd5:
      return add(md5_);
    case DigestKind::kSha1:
      return add(sha1_);
    case DigestKind::kSha256:
      return add(sha256_);
  }
  return false;
}

void HashSignatures::Sort() {
  auto sort = [](auto& records) {
    // The names lie in the order added: equal ones keep it without stable_sort's extra memory.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
      // kAnySize is the largest size, so any-size records sort last, as FindIn's second pass
      // expects.
      if (a.size() != b.size()) return a.size() < b.size();
      const int order = std::memcmp(a.digest.data(), b.digest.data(), a.digest.size());
      // name_offset grows in the order names were added, so equal size and digest keep insertion
      // order.
      return order != 0 ? order < 0 : a.name_offset < b.name_offset;
    });
  };
  sort(md5_);
  sort(sha1_);
  sort(sha256_);
}

bool ParseBodyOffset(std::string_view text, BodySignature& signature) {
  // Every offset field is reset first, so each form sets only what it uses and nothing lingers
  // from an earlier value.
  signature.offset_kind = OffsetKind::kAnywhere;
  signature.offset = signature.max_shift = 0;
  signature.offset_backwards = false;
  signature.section = 0;
  if (text == "*") return true;
  // The shift is split off at the last comma before the form is read. For example "EP+10,5" gives
  // max_shift 5 and then "EP+10". "*,5" is left with "*", which falls to ParseNumber and fails.
  if (const size_t comma = text.rfind(','); comma != std::string_view::npos) {
    uint64_t shift = 0;
    if (!ParseNumber(text.substr(comma + 1), shift) || shift > UINT32_MAX) return false;
    signature.max_shift = static_cast<uint32_t>(shift);
    text = text.substr(0, comma);
  }
  auto section_number = [&](std::string_view digits) {
    uint64_t section = 0;
    if (!ParseNumber(digits, section) || section > UINT16_MAX) return false;  // more than PE allows
    signature.section = static_cast<uint16_t>(section);
    return true;
  };
  if (text.starts_with("EOF-")) {
    signature.offset_kind = OffsetKind::kFromEnd;
    return ParseNumber(text.substr(4), signature.offset);
  }
  if (text.starts_with("EP+") || text.starts_with("EP-")) {
    signature.offset_kind = OffsetKind::kEntryPoint;
    signature.offset_backwards = text[2] == '-';
    return ParseNumber(text.substr(3), signature.offset);
  }
  if (text.starts_with("SL+")) {
    signature.offset_kind = OffsetKind::kLastSection;
    return ParseNumber(text.substr(3), signature.offset);
  }
  // "SE" and "SL+" are tested before plain "S", which would also match them. "S2+16" gives section
  // 2, offset 16, and "S+16" fails on its empty section number.
  if (text.starts_with("SE")) {
    signature.offset_kind = OffsetKind::kSectionWhole;
    return section_number(text.substr(2));
  }
  if (text.starts_with("S")) {
    const size_t plus = text.find('+');
    signature.offset_kind = OffsetKind::kSectionStart;
    return plus != std::string_view::npos && section_number(text.substr(1, plus - 1)) &&
           ParseNumber(text.substr(plus + 1), signature.offset);
  }
  signature.offset_kind = OffsetKind::kFromStart;
  return ParseNumber(text, signature.offset);
}

std::optional<StartRange> StartRangeOf(const BodySignature& signature, uint64_t size, const ExecutableLayout* layout) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Additions saturate at the maximum instead of wrapping, so a huge offset plus a shift still
  // gives an ordered range.
  auto plus = [](uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; };
  auto shifted = [&](uint64_t first) { return StartRange{first, plus(first, signature.max_shift)}; };
  const auto* sections = layout ? &layout->sections : nullptr;
  switch (signature.offset_kind) {
    case OffsetKind::kAnywhere:
      return StartRange{0, kMax};
    case OffsetKind::kFromStart:
      return shifted(signature.offset);
    case OffsetKind::kFromEnd:
      // A size of kMax means the size is unknown, so "EOF-n" cannot be placed. For example size
      // 1000 with "EOF-100,4" gives 900..904.
      if (size == kMax || signature.offset > size) return std::nullopt;
      return shifted(size - signature.offset);
    case OffsetKind::kEntryPoint: {
      if (!layout || !layout->entry_offset) return std::nullopt;
      const uint64_t entry = *layout->entry_offset;
      if (!signature.offset_backwards) return shifted(plus(entry, signature.offset));
      // An "EP-n" that would fall before the file start cannot match. For example entry 0x400 with
      // "EP-16" gives 0x3F0.
      if (signature.offset > entry) return std::nullopt;
      return shifted(entry - signature.offset);
    }
    case OffsetKind::kSectionStart:
      if (!sections || signature.section >= sections->size()) return std::nullopt;
      return shifted(plus((*sections)[signature.section].raw_offset, signature.offset));
    case OffsetKind::kLastSection:
      if (!sections || sections->empty()) return std::nullopt;
      return shifted(plus(sections->back().raw_offset, signature.offset));
    case OffsetKind::kSectionWhole: {
      if (!sections || signature.section >= sections->size()) return std::nullopt;
      const ExecutableSection& section = (*sections)[signature.section];
      // An empty section has no byte to start in. Otherwise a section at 0x200 of size 0x100 gives
      // 0x200..0x2FF, widened by the shift.
      if (section.raw_size == 0) return std::nullopt;
      return StartRange{section.raw_offset, plus(plus(section.raw_offset, section.raw_size - 1), signature.max_shift)};
    }
  }
  return std::nullopt;
}

namespace {

// "digest:size:name" (.hdb, .hsb, .fp, .sfp) or "size:digest:name" (.mdb, .msb) into `store`;
// an empty string, or why the line cannot be used.
std::string ParseHashLine(const std::string_view* fields, size_t field_count, bool size_first, bool md5,
                          HashSignatures& store) {
  if (field_count < 3) return "too few fields";
  // size_first picks the column order, and md5 picks which digest lengths the format allows.
  const std::string_view digest_text = fields[size_first ? 1 : 0], size_text = fields[size_first ? 0 : 1];
  const std::string_view name = fields[2];
  // 32 bytes hold the longest digest, SHA-256.
  uint8_t digest[32];
  size_t length = 0;
  uint64_t size = 0;
  if (!ParseHexInto(digest_text, digest, sizeof digest, length)) return "the digest cannot be read";
  if (md5 ? length != 16 : (length != 20 && length != 32)) return "the digest's length does not fit the format";
  const bool any_size = size_text == "*";
  if (!any_size && !ParseNumber(size_text, size)) return "the size cannot be read";
  if (name.empty()) return "the name is missing";
  // Outside MD5 formats, the digest's length alone decides SHA-1 (20 bytes) or SHA-256 (32).
  const DigestKind kind = length == 16 ? DigestKind::kMd5 : length == 20 ? DigestKind::kSha1 : DigestKind::kSha256;
  if (!store.Add(kind, {reinterpret_cast<const char*>(digest), length}, any_size, size, name))
    return "the signature store is full";
  return {};
}

std::string ParseBodyLine(const std::string_view* fields, size_t field_count, SignatureSet& set) {
  // The name must be non-empty. The pattern is parsed with the default form, neither case-folded
  // nor wide.
  if (field_count < 4 || fields[0].empty()) return "too few fields";
  BodySignature signature;
  signature.name = std::string(fields[0]);
  if (std::string error = ParseTargetType(fields[1], signature.target); !error.empty()) return error;
  if (!ParseBodyOffset(fields[2], signature)) return "the offset cannot be read";
  if (!ParseBodyPattern(fields[3], signature.segments)) return "the body pattern cannot be used";
  set.bodies.push_back(std::move(signature));
  return {};
}

}  // namespace

// Returns an empty string on success; otherwise the text of the rejection reason, which names the
// type number.
std::string ParseTargetType(std::string_view text, TargetType& target) {
  uint64_t number = 0;
  if (!ParseNumber(text, number)) return "the target type cannot be read";
  switch (number) {
    case 0: target = TargetType::kAny; return {};
    case 1: target = TargetType::kExecutable; return {};
    case 2: target = TargetType::kOle2; return {};
    case 4: target = TargetType::kMail; return {};
    case 5: target = TargetType::kGraphics; return {};
    case 6: target = TargetType::kElf; return {};
    case 10: target = TargetType::kPdf; return {};
    // Their patterns are written for text as a browser or reader would see it; raw bytes
    // would miss what they are meant to find.
    case 3:
    case 7: return "target type " + std::string(text) + " needs normalised text";
  }
  return "target type " + std::string(text) + " is not supported";
}

void ParseModule(ModuleFormat format, std::string_view text, SignatureSet& set) {
  size_t start = 0;
  // Lines split on '\n'; a final line without one still counts, and start moving past the end
  // stops the loop.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Trailing CR, spaces and tabs are trimmed, so CRLF text parses the same. Blank and '#' lines
    // are skipped without counting as rejected.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    std::string_view fields[4];
    // .ldb lines go whole to their own parser, so their fields are never split here.
    const size_t field_count = format == ModuleFormat::kLdb ? 0 : SplitFields(line, fields, 4);
    std::string error;
    switch (format) {
      // The two flags are size_first and md5; the last argument chooses the store the line fills.
      case ModuleFormat::kHdb: error = ParseHashLine(fields, field_count, false, true, set.hashes); break;
      case ModuleFormat::kHsb: error = ParseHashLine(fields, field_count, false, false, set.hashes); break;
      case ModuleFormat::kFp: error = ParseHashLine(fields, field_count, false, true, set.allowed); break;
      case ModuleFormat::kSfp: error = ParseHashLine(fields, field_count, false, false, set.allowed); break;
      case ModuleFormat::kMdb: error = ParseHashLine(fields, field_count, true, true, set.sections); break;
      case ModuleFormat::kMsb: error = ParseHashLine(fields, field_count, true, false, set.sections); break;
      case ModuleFormat::kNdb: error = ParseBodyLine(fields, field_count, set); break;
      case ModuleFormat::kLdb: error = ParseLogicalSignatureLine(line, set); break;
      case ModuleFormat::kIgn2:
        // "name" or "name:digest of the signature's line"; the name alone decides here.
        if (fields[0].empty()) error = "the name is missing";
        else set.ignored.emplace_back(fields[0]);
        break;
      case ModuleFormat::kUnknown: error = "the module's format is not known"; break;
    }
    // Each failing line is counted under its reason and parsing goes on with the next line.
    if (!error.empty()) set.Reject(std::move(error));
  }
}

}  // namespace qws::scan
