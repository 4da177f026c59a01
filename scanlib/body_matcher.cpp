/*
 * Finds body signatures in a byte stream that is fed block by block. BodyMatcher, built once,
 * picks the rarest 4- or 2-byte gram of each segment's anchor, sorts the grams by key and marks
 * them in bitmaps. A BodyScan keeps a sliding window of the stream, tests every gram position
 * against the bitmap and binary-searches the sorted grams. Each candidate is queued as a pending
 * hit that waits until the stream reaches the end it needs. Advance then verifies the segment, its
 * word bounds and its gap from the previous segment. The last segment either ends the scan or
 * counts toward a logical signature, which Finish evaluates.
 */
#include "scanlib/body_matcher.h"

#include <algorithm>
#include <cstring>

namespace qws::scan {
namespace {

// For each signature and segment, at most this many recorded ends are kept, and the oldest is
// dropped first.
constexpr size_t kMaxEndsPerSegment = 256;

// How often a byte turns up in ordinary files (zero fill, 0xFF, text, common x86 opcodes): the
// gram with the lowest sum passes the filter least often.
int Commonness(uint8_t byte) {
  // For example, with anchor "aaaa" C7 05 and width 4, offset 0 scores 36 (6 per 'a', plus 4 for
  // each repeat). Offset 1 scores 27 and offset 2 scores 6+10+1+1 = 18, so RarestGram returns 2.
  if (byte == 0x00) return 16;
  if (byte == 0xFF) return 8;
  if (byte == ' ' || byte == 'e' || byte == 't' || byte == 'a' || byte == 'o' || byte == 'i' ||
      byte == 'n' || byte == 's' || byte == 'r')
    return 6;
  if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '\n') return 4;
  if (byte == 0x48 || byte == 0x89 || byte == 0x8B || byte == 0xE8 || byte == 0x24 ||
      byte == 0x01 || byte == 0x0F || byte == 0x83 || byte == 0x85 || byte == 0x74 ||
      byte == 0xC3 || byte == 0x4C)
    return 4;
  if (byte >= 0x20 && byte < 0x7F) return 3;
  return 1;
}

// The offset of the least common run of `width` bytes in `anchor` (which is at least that long).
size_t RarestGram(const std::string& anchor, size_t width) {
  size_t best = 0;
  int best_score = 0;
  for (size_t at = 0; at + width <= anchor.size(); ++at) {
    int score = 0;
    for (size_t i = 0; i < width; ++i) {
      score += Commonness(static_cast<uint8_t>(anchor[at + i]));
      // A repeated byte (runs, padding) is more common than its bytes alone say.
      if (i > 0 && anchor[at + i] == anchor[at + i - 1]) score += 4;
    }
    // Offset 0 seeds the best score, and the strict comparison keeps the earliest of equally rare
    // grams.
    if (at == 0 || score < best_score) {
      best = at;
      best_score = score;
    }
  }
  return best;
}

// Keys are built the same way at build time and at scan time, so they match. A 2-byte key stays
// below 65536 and indexes the pair bitmap directly.
uint32_t GramKey(const char* bytes, size_t width) {
  if (width == 4) {
    uint32_t key;
    std::memcpy(&key, bytes, 4);
    return key;
  }
  uint16_t key;
  std::memcpy(&key, bytes, 2);
  return key;
}

void SetBit(std::vector<uint64_t>& bits, uint32_t index) {
  bits[index >> 6] |= uint64_t{1} << (index & 63);
}

}  // namespace

BodyMatcher::BodyMatcher(const std::vector<BodySignature>& signatures,
                         const std::vector<LogicalSignature>* logicals)
    : signatures_(signatures), logicals_(logicals) {
  for (uint32_t s = 0; s < signatures.size(); ++s) {
    // A signature whose logical index has no entry gets no grams, so it can never be hit.
    if (signatures[s].logical != kNotLogical && (!logicals || signatures[s].logical >= logicals->size())) continue;
    const TargetType target = signatures[s].logical == kNotLogical ? signatures[s].target
                                                                   : (*logicals)[signatures[s].logical].target;
    needs_kinds_ = needs_kinds_ || NeedsKinds(target);
    const auto& segments = signatures[s].segments;
    for (uint32_t g = 0; g < segments.size(); ++g) {
      const PatternSegment& segment = segments[g];
      // This maximum covers every segment, even those without a usable anchor, because Feed keeps
      // this much of the window.
      max_segment_length_ = std::max(max_segment_length_, segment.length);
      const std::string& anchor = segment.anchor;
      if (anchor.size() < 2) continue;  // the parser never makes one; it could not be found
      // Anchors of 2 or 3 bytes go to the pair grams; anchors of 4 or more go to the quads.
      const size_t width = anchor.size() >= 4 ? 4 : 2;
      const size_t at = RarestGram(anchor, width);
      auto& grams = width == 4 ? quads_ : pairs_;
      // The offset runs from the segment's start to the gram. With anchor_offset 3 and the gram at
      // 2, a gram seen at stream position p means the segment starts at p - 5.
      const uint32_t offset = static_cast<uint32_t>(segment.anchor_offset + at);
      grams.push_back({GramKey(anchor.data() + at, width), s, g, offset});
      if (!segment.nocase) continue;
      // A letter of a case-insensitive anchor stands for both cases: one gram for each mix.
      const size_t first = grams.size() - 1;
      // Each letter doubles the variants so far: XOR with 0x20 at bit 8*i flips the case bit of
      // byte i. A quad holding three letters gives 8 grams.
      for (size_t i = 0; i < width; ++i) {
        const char c = anchor[at + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
        const size_t count = grams.size();
        for (size_t v = first; v < count; ++v) grams.push_back({grams[v].key ^ (0x20u << (8 * i)), s, g, offset});
      }
    }
  }
  // A stable sort keeps equal keys in signature-then-segment order. FindGrams' lower_bound depends
  // on this ordering.
  auto by_key = [](const Gram& a, const Gram& b) { return a.key < b.key; };
  std::stable_sort(quads_.begin(), quads_.end(), by_key);
  std::stable_sort(pairs_.begin(), pairs_.end(), by_key);

  // About 64 bits per quad: few positions pass by chance, and the bitmap stays in the cache.
  unsigned bits_log = 12;
  while (bits_log < 28 && (size_t{1} << bits_log) < quads_.size() * 64) ++bits_log;
  // The bitmap starts at 2^12 bits and doubles until it has 64 bits per quad, up to 2^28. For 1000
  // quads, 64000 bits round up to 2^16, so quad_shift_ is 16 and the filter has 1024 words.
  quad_shift_ = 32 - bits_log;
  quad_filter_.assign((size_t{1} << bits_log) / 64, 0);
  for (const Gram& gram : quads_) {
    SetBit(quad_filter_, QuadSlot(gram.key, quad_shift_));
    SetBit(quad_filter_, QuadSlot2(gram.key, quad_shift_));
  }
  if (!pairs_.empty()) {
    // One bit for each of the 65536 possible pair keys, so a pair needs no hashing.
    pair_filter_.assign(65536 / 64, 0);
    for (const Gram& gram : pairs_) SetBit(pair_filter_, gram.key);
  }
}

BodyScan::BodyScan(const BodyMatcher& matcher, uint64_t stream_size,
                   std::function<bool(const BodySignature&)> accept, const ExecutableLayout* layout,
                   std::string_view container)
    : matcher_(matcher), stream_size_(stream_size), accept_(std::move(accept)), layout_(layout), container_(container) {}

ObjectFacts BodyScan::Facts() const { return {stream_size_, layout_, container_, head_, kinds_}; }

// The accept callback runs first. Logical signatures are judged by their conditions on the facts
// known at that moment, and Advance caches the answer per signature.
bool BodyScan::Applies(const BodySignature& signature) const {
  if (!accept_(signature)) return false;
  if (signature.logical == kNotLogical) return TargetHolds(signature.target, layout_, head_, kinds_);
  return ConditionsHold((*matcher_.logicals_)[signature.logical], Facts());
}

std::string_view BodyScan::threat() const {
  if (found_) return matcher_.signatures_[*found_].name;
  if (found_logical_) return (*matcher_.logicals_)[*found_logical_].name;
  return {};
}

void BodyScan::AddHit(const BodyMatcher::Gram& gram, uint64_t gram_position) {
  // A gram seen before its own offset would put the segment's start before the stream, so the hit
  // is dropped.
  if (gram_position < gram.offset) return;
  const uint64_t start = gram_position - gram.offset;
  const BodySignature& signature = matcher_.signatures_[gram.signature];
  const PatternSegment& segment = signature.segments[gram.segment];
  if (gram.segment == 0 && signature.offset_kind != OffsetKind::kAnywhere) {
    const auto range = StartRangeOf(signature, stream_size_, layout_);
    // For a first segment with a fixed offset kind, the start must lie inside StartRangeOf's
    // range, inclusive; no range drops the hit.
    if (!range || start < range->first || start > range->last) return;
  }
  uint64_t needed_end = start + segment.length;
  // A whole word needs the character after it too.
  if (signature.word != WordBounds::kNone && gram.segment + 1 == signature.segments.size())
    needed_end += signature.word == WordBounds::kWide ? 2 : 1;
  pending_.push_back({needed_end, start, gram.signature, gram.segment});
}

template <size_t kWidth>
void BodyScan::FindGrams(const std::vector<uint64_t>& filter,
                         const std::vector<BodyMatcher::Gram>& grams, unsigned shift,
                         uint64_t first, uint64_t end) {
  // A span shorter than one gram holds no position to test.
  if (end < first + kWidth) return;
  const char* const base = window_.data() + (first - window_start_);
  // For example, first 10, end 20 and width 4 give positions 10 to 16, the last gram covering
  // bytes 16 to 19.
  const size_t count = static_cast<size_t>(end - first) - kWidth + 1;
  const uint64_t* const bits = filter.data();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t key = GramKey(base + i, kWidth);
    const uint32_t slot = kWidth == 4 ? BodyMatcher::QuadSlot(key, shift) : key;
    // A quad must find both of its bits set and a pair its single bit before the sorted grams are
    // searched.
    if (!((bits[slot >> 6] >> (slot & 63)) & 1)) continue;
    if constexpr (kWidth == 4) {
      const uint32_t second = BodyMatcher::QuadSlot2(key, shift);
      if (!((bits[second >> 6] >> (second & 63)) & 1)) continue;
    }
    auto it =
        std::lower_bound(grams.begin(), grams.end(), key,
                         [](const BodyMatcher::Gram& gram, uint32_t k) { return gram.key < k; });
    for (; it != grams.end() && it->key == key; ++it) AddHit(*it, first + i);
  }
}

bool BodyScan::Verify(const PatternSegment& segment, uint64_t start) const {
  // The whole segment must still be in the window; otherwise the hit fails. Each plain element
  // compares one masked byte.
  if (start < window_start_ || start + segment.length > window_start_ + window_.size()) return false;
  const char* bytes = window_.data() + (start - window_start_);
  for (const PatternElement& element : segment.elements) {
    if (element.group == 0) {
      if ((static_cast<uint8_t>(*bytes) & element.mask) != element.value) return false;
      ++bytes;
      continue;
    }
    const auto& alternatives = segment.groups[element.group - 1];
    // A group's alternatives are compared over the first alternative's length, and the bytes
    // advance by that length.
    const size_t length = alternatives.front().size();
    if (std::none_of(alternatives.begin(), alternatives.end(), [&](const std::string& alternative) {
          return std::memcmp(alternative.data(), bytes, length) == 0;
        }))
      return false;
    bytes += length;
  }
  return true;
}

// Whether the character just before `position` (or the one at it, `before` false) is a letter
// or digit; the stream's ends are no word characters.
bool BodyScan::IsWordCharacter(uint64_t position, WordBounds word, bool before) const {
  const uint64_t width = word == WordBounds::kWide ? 2 : 1;
  // Nothing comes before the stream's start, so the start is a word boundary.
  if (before && position < width) return false;
  const uint64_t first = before ? position - width : position;
  // Bytes outside the window, such as past the stream's end when Finish resolves, count as no word
  // character.
  if (first < window_start_ || first + width > window_start_ + window_.size()) return false;
  const char* bytes = window_.data() + (first - window_start_);
  const char c = bytes[0];
  const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // A wide character counts only when its second byte is zero, which limits it to ASCII letters
  // and digits in UTF-16LE.
  return alphanumeric && (width == 1 || bytes[1] == 0);
}

void BodyScan::Advance(const Hit& hit) {
  const BodySignature& signature = matcher_.signatures_[hit.signature];
  auto accepted = accepted_.find(hit.signature);
  // Applies is evaluated once per signature and remembered in accepted_.
  if (accepted == accepted_.end()) accepted = accepted_.emplace(hit.signature, Applies(signature)).first;
  if (!accepted->second) return;
  const PatternSegment& verified = signature.segments[hit.segment];
  if (!Verify(verified, hit.start)) return;
  if (signature.word != WordBounds::kNone) {
    if (hit.segment == 0 && IsWordCharacter(hit.start, signature.word, true)) return;
    if (hit.segment + 1 == signature.segments.size() &&
        IsWordCharacter(hit.start + verified.length, signature.word, false))
      return;
  }

  const size_t last = signature.segments.size() - 1;
  // A later segment needs a recorded end of the previous segment. Ends more than gap_max before
  // this start are discarded for good, and the oldest remaining end must lie at least gap_min
  // before it. With end 100, gap_min 2 and gap_max 10, a start of 105 passes; a start of 111 first
  // discards 100.
  if (hit.segment > 0) {
    auto it = progress_.find(hit.signature);
    if (it == progress_.end()) return;
    auto& before = it->second[hit.segment - 1];
    const PatternSegment& segment = signature.segments[hit.segment];
    while (!before.empty() && segment.gap_max != kUnbounded && before.front() + segment.gap_max < hit.start)
      before.pop_front();
    if (before.empty() || before.front() + segment.gap_min > hit.start) return;
  }
  // A plain signature ends the scan through found_. A logical one counts its subsignature,
  // saturating at UINT32_MAX, and scanning goes on.
  if (hit.segment == last) {
    if (signature.logical == kNotLogical) {
      found_ = hit.signature;
    } else {
      auto& counts = counts_[signature.logical];
      counts.resize(kMaxSubsignatures);
      if (counts[signature.subsignature] < UINT32_MAX) ++counts[signature.subsignature];
    }
    return;
  }
  // This segment's end is recorded so that the next segment's hits can chain from it.
  auto& ends = progress_.try_emplace(hit.signature, signature.segments.size()).first->second[hit.segment];
  // With an unbounded gap after it, the earliest end is the only one that matters.
  if (signature.segments[hit.segment + 1].gap_max == kUnbounded && !ends.empty()) return;
  // A repeat of the latest end adds nothing.
  if (!ends.empty() && ends.back() == hit.needed_end) return;
  ends.push_back(hit.needed_end);
  if (ends.size() > kMaxEndsPerSegment) ends.pop_front();
}

void BodyScan::Resolve(uint64_t available_end) {
  // Hits run in order of the end they need, and the stable sort keeps equal ends in the order they
  // were added. Hits needing bytes beyond available_end stay pending, as do all hits once a
  // signature is found.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Hit& a, const Hit& b) { return a.needed_end < b.needed_end; });
  size_t done = 0;
  while (done < pending_.size() && pending_[done].needed_end <= available_end && !found_) {
    Advance(pending_[done]);
    ++done;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

bool BodyScan::Feed(const char* data, size_t length) {
  if (found_) return true;
  // head_ collects the stream's first 4 bytes, even across small blocks.
  if (head_.size() < 4) head_.append(data, std::min(length, 4 - head_.size()));
  // Keep enough of the earlier bytes for any segment (and gram) that began before this block,
  // and the character before it.
  const size_t keep = matcher_.max_segment_length() + 4;
  // The window is trimmed before the block is appended. With a longest segment of 40 bytes, 44
  // earlier bytes stay.
  if (window_.size() > keep) {
    const size_t drop = window_.size() - keep;
    window_.erase(0, drop);
    window_start_ += drop;
  }
  window_.append(data, length);
  const uint64_t block_start = position_;
  position_ += length;

  // Every gram that ends in this block, once.
  auto first_for = [&](uint64_t width) {
    // Scanning starts width - 1 bytes before the block, but not before the window, so a gram
    // spanning the boundary is found exactly once. With block_start 4096 and width 4, it starts at
    // 4093.
    return std::max(window_start_, block_start - std::min<uint64_t>(block_start, width - 1));
  };
  if (!matcher_.quads_.empty())
    FindGrams<4>(matcher_.quad_filter_, matcher_.quads_, matcher_.quad_shift_, first_for(4),
                 position_);
  if (!matcher_.pairs_.empty())
    FindGrams<2>(matcher_.pair_filter_, matcher_.pairs_, 0, first_for(2), position_);
  // Hits that need bytes past this block wait for a later Feed or for Finish.
  Resolve(position_);
  return found_.has_value();
}

bool BodyScan::Finish() {
  // Hits that waited for the character after a whole word meet the end of the stream instead.
  if (!found_) Resolve(UINT64_MAX);
  pending_.clear();
  // A plain match or the absence of counts settles the result without any logical evaluation.
  if (found_ || counts_.empty()) return found_.has_value();
  ObjectFacts facts = Facts();
  facts.size = position_;  // the file size condition, for a stream whose size was not known before
  // Of the logical signatures whose conditions and counts hold, the lowest index wins.
  for (const auto& [logical, counts] : counts_) {
    const LogicalSignature& signature = (*matcher_.logicals_)[logical];
    if ((!found_logical_ || logical < *found_logical_) && ConditionsHold(signature, facts) &&
        LogicalSignatureMatches(signature, counts))
      found_logical_ = logical;
  }
  return found_logical_.has_value();
}

}  // namespace qws::scan
