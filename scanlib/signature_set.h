// Signature modules in the public ClamAV text formats: hash signatures (.hdb: MD5, .hsb: SHA-1
// or SHA-256; "digest:size:name", size may be "*"), body signatures (.ndb:
// "name:target:offset:hex"), logical signatures (.ldb), section hashes of executables (.mdb: MD5,
// .msb: SHA-1 or SHA-256; "size:digest:name"), allow-lists of objects (.fp: MD5, .sfp: SHA-1 or
// SHA-256; as .hdb) and signatures switched off (.ign2: "name" or "name:digest"). Lines that
// cannot be used are counted with their reason and skipped, never fatal.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/target_type.h"
#include "scanlib/logical_signature.h"

namespace qws::scan {

// What a name's prefix says about a threat; the scan setup decides which ones are reported.
enum class Category { kMalware, kUnwanted, kUnsafe, kSuspicious };
Category CategoryOf(std::string_view threat_name);

enum class DigestKind { kMd5, kSha1, kSha256 };

// A hash signature as the store hands it out: views into the store, valid while it lives.
struct HashSignature {
  DigestKind kind = DigestKind::kMd5;
  std::string_view digest;  // raw bytes
  bool any_size = false;
  uint64_t size = 0;
  std::string_view name;
};

// Hash signatures held compactly, millions of them: per digest kind one array of fixed-size
// records (digest, size, where the name is), the names in large blocks of text.
class HashSignatures {
 public:
  static constexpr uint64_t kAnySize = std::numeric_limits<uint64_t>::max();

  size_t size() const { return md5_.size() + sha1_.size() + sha256_.size(); }
  // True when some signature uses digests of `kind`.
  bool Holds(DigestKind kind) const {
    return kind == DigestKind::kMd5 ? !md5_.empty() : kind == DigestKind::kSha1 ? !sha1_.empty() : !sha256_.empty();
  }
  // Kind by kind (MD5, SHA-1, SHA-256), each in the order added (or sorted, after Sort).
  HashSignature operator[](size_t index) const;
  // False when the digest's length does not fit its kind or the names outgrow the store.
  bool Add(DigestKind kind, std::string_view digest, bool any_size, uint64_t size,
           std::string_view name);

  // Orders each kind by size, then digest (the any-size ones last; equal ones as added). The
  // lookups below need it.
  void Sort();
  // The names of the signatures of `kind` for an object of `size` bytes (that size first, then
  // any size) whose digest is `digest` (every digest when it is empty), in order, to `visit`
  // until it returns true; true when it did.
  template <class Visit>
  bool Find(DigestKind kind, uint64_t size, std::string_view digest, Visit&& visit) const;

 private:
  template <size_t N>
  struct Record {
    std::array<uint8_t, N> digest;
    uint32_t size_low, size_high;  // two halves: the record needs no 8-byte alignment
    uint32_t name_offset, name_length;
    uint64_t size() const { return uint64_t{size_high} << 32 | size_low; }
  };
  template <size_t N, class Visit>
  bool FindIn(const std::vector<Record<N>>& records, uint64_t size, std::string_view digest,
              Visit& visit) const;
  // Names lie in blocks of fixed size, each filled before the next: no copy as the store grows.
  static constexpr unsigned kNameBlockBits = 20;
  std::string_view NameOf(uint32_t offset, uint32_t length) const {
    return {name_blocks_[offset >> kNameBlockBits].data() + (offset & ((1u << kNameBlockBits) - 1)),
            length};
  }

  std::vector<Record<16>> md5_;
  std::vector<Record<20>> sha1_;
  std::vector<Record<32>> sha256_;
  std::vector<std::string> name_blocks_;
};

// One element of a body pattern: a masked byte, or a group of equally long alternatives. Small,
// because a large set holds millions of them.
struct PatternElement {
  uint8_t value = 0;
  uint8_t mask = 0xFF;  // 0x00 for "??", 0x0F / 0xF0 for nibble wildcards
  uint16_t group = 0;   // not 0: "(aa|bb)", the segment's groups[group - 1]
};

inline constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// A fixed-length run of elements; segments are joined by gaps of min..max bytes.
struct PatternSegment {
  std::vector<PatternElement> elements;
  std::vector<std::vector<std::string>> groups;  // the alternatives of each "(aa|bb)"
  size_t length = 0;         // bytes
  uint64_t gap_min = 0;      // gap before this segment (unused for the first)
  uint64_t gap_max = 0;
  std::string anchor;          // the longest run of known bytes, where the matcher looks first
  uint32_t anchor_offset = 0;  // of the anchor in the segment
  bool nocase = false;         // its letters match either case (the anchor holds them upper case)

  size_t LengthOf(const PatternElement& element) const {
    return element.group ? groups[element.group - 1].front().size() : 1;
  }
};

// Where a match may begin: "*", "n", "EOF-n", "EP+n", "EP-n", "Sx+n" (section x, from 0),
// "SEx" (anywhere in section x), "SL+n" (the last section); any but "*" may end in ",shift",
// which lets the match begin up to that many bytes later.
enum class OffsetKind : uint8_t { kAnywhere, kFromStart, kFromEnd, kEntryPoint, kSectionStart, kSectionWhole, kLastSection };

// Whether a match must stand as a whole word: no letter or digit just before or after it
// (for a wide one, no such character followed by a zero byte).
enum class WordBounds : uint8_t { kNone, kAscii, kWide };

inline constexpr uint32_t kNotLogical = std::numeric_limits<uint32_t>::max();

// Laid out small: a large set holds hundreds of thousands.
struct BodySignature {
  std::string name;
  TargetType target = TargetType::kAny;
  OffsetKind offset_kind = OffsetKind::kAnywhere;
  bool offset_backwards = false;  // "EP-n"
  WordBounds word = WordBounds::kNone;
  uint8_t subsignature = 0;       // of the logical signature below
  uint16_t section = 0;           // x of "Sx+n" and "SEx"
  // A subsignature of the logical signature `logical` (an index into SignatureSet::logicals):
  // its matches are counted for that signature's expression, never reported on their own.
  uint32_t logical = kNotLogical;
  uint32_t max_shift = 0;         // ",shift"
  uint64_t offset = 0;
  std::vector<PatternSegment> segments;
};

// The first and last position where a match of `signature` may begin in an object of `size`
// bytes (the maximum: not known) with `layout` (nullptr: none); nothing when it cannot match
// there (an offset past the end, a section the object lacks, a layout it does not have).
struct StartRange {
  uint64_t first = 0, last = 0;
};
std::optional<StartRange> StartRangeOf(const BodySignature& signature, uint64_t size, const ExecutableLayout* layout);

struct SignatureSet {
  HashSignatures hashes;
  HashSignatures allowed;   // objects never reported
  HashSignatures sections;  // digests of one section of an executable; its size stands for the object's
  std::vector<BodySignature> bodies;  // body signatures, and the subsignatures of the logical ones
  std::vector<LogicalSignature> logicals;
  std::vector<std::string> ignored;  // names of signatures switched off
  size_t rejected_lines = 0;
  std::map<std::string, size_t> rejections;  // how many lines could not be used, by reason

  void Reject(std::string reason) {
    ++rejected_lines;
    ++rejections[std::move(reason)];
  }
  // "3 lines not usable: 2 pcre not supported, 1 ..." or empty when every line was usable.
  std::string RejectionSummary() const;
};

enum class ModuleFormat { kHdb, kHsb, kNdb, kLdb, kFp, kSfp, kIgn2, kMdb, kMsb, kUnknown };
// By file name extension (".hdb", ".hsb", ".ndb", ".ldb", ".fp", ".sfp", ".ign2", ".mdb",
// ".msb"; case-insensitive).
ModuleFormat FormatOfModuleName(std::string_view file_name);

// Adds the module's usable lines to `set`; the text may hold anything.
void ParseModule(ModuleFormat format, std::string_view text, SignatureSet& set);

// How a pattern is matched: ASCII letters in either case, as UTF-16 text (each byte followed by a
// zero byte).
struct PatternForm {
  bool nocase = false;
  bool wide = false;
};
// One body pattern ("hex" column); false when it cannot be used.
bool ParseBodyPattern(std::string_view hex, std::vector<PatternSegment>& segments, PatternForm form = {});
// An offset column ("*", "n", "EOF-n", "EP+n", ...) into `signature`; false when it cannot be read.
bool ParseBodyOffset(std::string_view text, BodySignature& signature);

template <size_t N, class Visit>
bool HashSignatures::FindIn(const std::vector<Record<N>>& records, uint64_t size,
                            std::string_view digest, Visit& visit) const {
  if (!digest.empty() && digest.size() != N) return false;
  for (const uint64_t wanted : {size, kAnySize}) {
    auto first = std::lower_bound(records.begin(), records.end(), wanted,
                                  [](const Record<N>& r, uint64_t s) { return r.size() < s; });
    if (!digest.empty()) {
      first = std::lower_bound(
          first, records.end(), digest, [wanted](const Record<N>& r, std::string_view d) {
            return r.size() == wanted && std::memcmp(r.digest.data(), d.data(), N) < 0;
          });
    }
    for (auto it = first; it != records.end() && it->size() == wanted; ++it) {
      if (!digest.empty() && std::memcmp(it->digest.data(), digest.data(), N) != 0) break;
      if (visit(NameOf(it->name_offset, it->name_length))) return true;
    }
    if (size == kAnySize) break;
  }
  return false;
}

template <class Visit>
bool HashSignatures::Find(DigestKind kind, uint64_t size, std::string_view digest,
                          Visit&& visit) const {
  switch (kind) {
    case DigestKind::kMd5:
      return FindIn(md5_, size, digest, visit);
    case DigestKind::kSha1:
      return FindIn(sha1_, size, digest, visit);
    case DigestKind::kSha256:
      return FindIn(sha256_, size, digest, visit);
  }
  return false;
}

}  // namespace qws::scan
