// All body signatures of a module set matched in one pass over a stream. Each segment's anchor
// (its longest run of exact bytes) gives one "gram": its rarest 4 bytes (2 for shorter anchors).
// A bitmap over hashed grams filters every position of the stream in a few instructions; the
// rare positions that pass are looked up among the grams, and each candidate segment is verified
// against the bytes around it (wildcards, alternatives). Segments are chained through their
// gaps. The compiled matcher is read-only and shared; each scanned stream has its own BodyScan.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanlib/signature_set.h"

namespace qws::scan {

class BodyMatcher {
 public:
  explicit BodyMatcher(const std::vector<BodySignature>& signatures);

  const std::vector<BodySignature>& signatures() const { return signatures_; }
  size_t max_segment_length() const { return max_segment_length_; }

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
  std::vector<uint64_t> quad_filter_;  // bits QuadSlot(key), QuadSlot2(key) of every quad gram
  unsigned quad_shift_ = 32;
  std::vector<Gram> quads_;            // sorted by key
  std::vector<uint64_t> pair_filter_;  // bit per 2-byte key (anchors shorter than 4 bytes)
  std::vector<Gram> pairs_;            // sorted by key
  size_t max_segment_length_ = 0;
};

class BodyScan {
 public:
  // `accept` says whether a signature counts for this scan (its category is switched on).
  BodyScan(const BodyMatcher& matcher, uint64_t stream_size,
           std::function<bool(const BodySignature&)> accept);

  // Feeds the next bytes of the stream; true as soon as an accepted signature has matched.
  bool Feed(const char* data, size_t length);
  // After the last block: true when an accepted signature matched.
  bool Finish();
  // The signature that matched.
  std::optional<size_t> found() const { return found_; }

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
  void Advance(const Hit& hit);
  bool TargetMatches(TargetType target) const;

  const BodyMatcher& matcher_;
  const uint64_t stream_size_;
  std::function<bool(const BodySignature&)> accept_;
  uint64_t position_ = 0;        // bytes fed so far
  std::string window_;           // the last bytes of the stream, enough to verify any segment
  uint64_t window_start_ = 0;    // stream position of window_[0]
  std::string head_;             // the first bytes (file type)
  std::vector<Hit> pending_;
  // Per signature that has partly matched: ends of each matched segment, oldest first.
  std::unordered_map<uint32_t, std::vector<std::deque<uint64_t>>> progress_;
  std::unordered_map<uint32_t, bool> accepted_;
  std::optional<size_t> found_;
};

}  // namespace qws::scan
