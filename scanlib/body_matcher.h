// All body signatures of a module set matched in one pass over a stream. Each segment's anchor
// (its longest run of exact bytes) gives one "gram": its rarest 4 bytes (2 for shorter anchors).
// A bitmap over hashed grams filters every position of the stream in a few instructions; the
// rare positions that pass are looked up among the grams, and each candidate segment is verified
// against the bytes around it (wildcards, alternatives). Segments are chained through their
// gaps. The compiled matcher is read-only and shared; each scanned stream has its own BodyScan.
// Subsignatures of logical signatures are patterns like any other: their matches are counted in
// the same pass, and the logical signatures decide at the end of the stream.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scanlib/signature_set.h"

namespace qws::scan {

class BodyMatcher {
 public:
  // `logicals`: the logical signatures that the subsignatures among `signatures` belong to;
  // without them, subsignatures are never matched.
  explicit BodyMatcher(const std::vector<BodySignature>& signatures,
                       const std::vector<LogicalSignature>* logicals = nullptr);

  const std::vector<BodySignature>& signatures() const { return signatures_; }
  const std::vector<LogicalSignature>* logicals() const { return logicals_; }
  size_t max_segment_length() const { return max_segment_length_; }
  // Whether a signature is limited to a type that FileKinds tells: only then are they decided.
  bool needs_kinds() const { return needs_kinds_; }

 private:
  friend class BodyScan;
  // A run of exact bytes in a segment, read as a little-endian number (4 or 2 bytes).
  struct Gram {
    uint32_t key;
    uint32_t signature;
    uint32_t segment;
    uint32_t offset;  // of the gram in its segment
  };
  // Two bits per quad gram (a Bloom filter): a common run of bytes that happens to share one
  // bit with a gram rarely shares the other as well.
  static uint32_t QuadSlot(uint32_t key, unsigned shift) { return (key * 0x9E3779B1u) >> shift; }
  static uint32_t QuadSlot2(uint32_t key, unsigned shift) {
    return (key * 0x85EBCA77u + 0x27D4EB2Fu) >> shift;
  }

  const std::vector<BodySignature>& signatures_;
  const std::vector<LogicalSignature>* logicals_;
  std::vector<uint64_t> quad_filter_;  // bits QuadSlot(key), QuadSlot2(key) of every quad gram
  unsigned quad_shift_ = 32;
  std::vector<Gram> quads_;            // sorted by key
  std::vector<uint64_t> pair_filter_;  // bit per 2-byte key (anchors shorter than 4 bytes)
  std::vector<Gram> pairs_;            // sorted by key
  size_t max_segment_length_ = 0;
  bool needs_kinds_ = false;
};

class BodyScan {
 public:
  // `accept` says whether a signature counts for this scan (its category is switched on).
  // `layout`: the object's executable layout, when the parser read one; `container`: the type
  // of the container that holds the object ("CL_TYPE_ZIP"), empty for none.
  BodyScan(const BodyMatcher& matcher, uint64_t stream_size,
           std::function<bool(const BodySignature&)> accept, const ExecutableLayout* layout = nullptr,
           std::string_view container = {});

  // The object's types besides executables; before the first Feed (none are assumed without).
  void set_kinds(const FileKinds& kinds) { kinds_ = kinds; }

  // Feeds the next bytes of the stream; true as soon as an accepted body signature has matched
  // (logical signatures decide only at the end).
  bool Feed(const char* data, size_t length);
  // After the last block: true when an accepted signature matched.
  bool Finish();
  // The body signature that matched.
  std::optional<size_t> found() const { return found_; }
  // The logical signature that matched, when no body signature did.
  std::optional<uint32_t> found_logical() const { return found_logical_; }
  // The name of the signature that matched; empty when none did.
  std::string_view threat() const;

 private:
  struct Hit {
    uint64_t needed_end;
    uint64_t start;
    uint32_t signature;
    uint32_t segment;
  };
  template <size_t kWidth>
  void FindGrams(const std::vector<uint64_t>& filter, const std::vector<BodyMatcher::Gram>& grams,
                 unsigned shift, uint64_t first, uint64_t end);
  void AddHit(const BodyMatcher::Gram& gram, uint64_t gram_position);
  void Resolve(uint64_t available_end);
  bool Verify(const PatternSegment& segment, uint64_t start) const;
  bool IsWordCharacter(uint64_t position, WordBounds word, bool before) const;
  void Advance(const Hit& hit);
  bool Applies(const BodySignature& signature) const;
  ObjectFacts Facts() const;

  const BodyMatcher& matcher_;
  const uint64_t stream_size_;
  std::function<bool(const BodySignature&)> accept_;
  const ExecutableLayout* const layout_;
  const std::string_view container_;
  uint64_t position_ = 0;        // bytes fed so far
  std::string window_;           // the last bytes of the stream, enough to verify any segment
  uint64_t window_start_ = 0;    // stream position of window_[0]
  std::string head_;             // the first bytes (file type)
  FileKinds kinds_;
  std::vector<Hit> pending_;
  // Per signature that has partly matched: ends of each matched segment, oldest first.
  std::unordered_map<uint32_t, std::vector<std::deque<uint64_t>>> progress_;
  std::unordered_map<uint32_t, bool> accepted_;
  // Per logical signature with a subsignature matched: matches of each subsignature.
  std::unordered_map<uint32_t, std::vector<uint32_t>> counts_;
  std::optional<size_t> found_;
  std::optional<uint32_t> found_logical_;
};

}  // namespace qws::scan
