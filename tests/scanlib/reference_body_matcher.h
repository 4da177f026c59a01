// A plain body matcher to check the engine's against: every segment tried at every position of
// the whole data, by the letter of the format, with no filter, no history bound and no blocks.
// Quadratic; for small inputs only.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/signature_set.h"

namespace qws::test {

inline bool SegmentAt(const scan::PatternSegment& segment, std::string_view data, uint64_t start) {
  if (start > data.size() || segment.length > data.size() - start) return false;
  size_t at = static_cast<size_t>(start);
  for (const scan::PatternElement& element : segment.elements) {
    if (element.group == 0) {
      if ((static_cast<uint8_t>(data[at]) & element.mask) != element.value) return false;
    } else {
      bool any = false;
      for (const std::string& alternative : segment.groups[element.group - 1])
        any = any || data.substr(at, alternative.size()) == alternative;
      if (!any) return false;
    }
    at += segment.LengthOf(element);
  }
  return true;
}

inline bool ReferenceMatches(const scan::BodySignature& signature, std::string_view data) {
  // Alone, a scan knows no object types besides executables.
  if (scan::NeedsKinds(signature.target)) return false;
  if (signature.target == scan::TargetType::kExecutable && !data.starts_with("MZ")) return false;
  if (signature.target == scan::TargetType::kElf && !data.starts_with("\x7f"
                                                                      "ELF"))
    return false;
  const size_t n = data.size();
  // ends[e]: the segments so far can end at e.
  std::vector<char> ends(n + 1, 0);
  const scan::PatternSegment& first = signature.segments.front();
  // Where the first segment may begin: no layout, so offsets from the entry point or a section
  // allow nowhere.
  const auto range = scan::StartRangeOf(signature, n, nullptr);
  if (!range) return false;
  for (uint64_t start = range->first; start <= n && start <= range->last; ++start)
    if (SegmentAt(first, data, start)) ends[start + first.length] = 1;
  for (size_t k = 1; k < signature.segments.size(); ++k) {
    const scan::PatternSegment& segment = signature.segments[k];
    std::vector<char> next(n + 1, 0);
    for (uint64_t start = 0; start <= n; ++start) {
      if (!SegmentAt(segment, data, start)) continue;
      bool reachable = false;
      for (uint64_t end = 0; end <= start && !reachable; ++end)
        reachable = ends[end] && start - end >= segment.gap_min && start - end <= segment.gap_max;
      if (reachable) next[start + segment.length] = 1;
    }
    ends.swap(next);
  }
  for (char end : ends)
    if (end) return true;
  return false;
}

// A random body pattern over a few letters (so that it matches random data over the same letters
// now and then), with every feature of the format: nibble and byte wildcards, alternatives, gaps
// of every form; anchored at an offset or a target type now and then. May be unusable.
inline std::string RandomBodyLine(std::mt19937& random, const std::string& name) {
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  static const char* const kLetters[] = {"41", "42", "43"};
  std::string hex;
  const int segments = 1 + pick(3);
  for (int s = 0; s < segments; ++s) {
    if (s > 0) {
      static const char* const kGaps[] = {"*", "{2}", "{0-3}", "{-4}", "{1-}", "{5-9}"};
      hex += kGaps[pick(6)];
    }
    const int elements = 2 + pick(6);
    for (int e = 0; e < elements; ++e) {
      switch (pick(10)) {
        case 0:
          hex += "??";
          break;
        case 1:
          hex += std::string("4?");
          break;
        case 2:
          hex += std::string("?") + "123"[pick(3)];
          break;
        case 3:
          hex += std::string("(") + kLetters[pick(3)] + "|" + kLetters[pick(3)] + ")";
          break;
        default:
          hex += kLetters[pick(3)];
      }
    }
  }
  static const char* const kTargets[] = {"0", "0", "0", "1", "6"};
  std::string offset = "*";
  if (pick(6) == 0)
    offset = std::to_string(pick(20));
  else if (pick(6) == 0)
    offset = "EOF-" + std::to_string(pick(20));
  if (offset != "*" && pick(2) == 0) offset += "," + std::to_string(pick(8));  // floating
  return name + ":" + kTargets[pick(5)] + ":" + offset + ":" + hex + "\n";
}

inline std::string RandomData(std::mt19937& random, size_t max_length) {
  std::string data;
  static const char* const kHeads[] = {"", "", "MZ",
                                       "\x7f"
                                       "ELF"};
  data = kHeads[random() % 4];
  const size_t length = random() % (max_length + 1);
  while (data.size() < length) data.push_back("ABCABCA\x01"[random() % 8]);
  if (data.size() > length) data.resize(length);
  return data;
}

}  // namespace qws::test
