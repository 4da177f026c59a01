// Implode as PKWARE's APPNOTE describes it. A tree's codes of one length are consecutive
// numbers, so each is decoded by its length's first code and count, bit by bit.
#include "scanlib/containers/implode.h"

#include <algorithm>
#include <array>

#include "scanlib/containers/lz_stream.h"

namespace qws::scan {
namespace {

constexpr size_t kWindow = 8 * 1024;
constexpr int kMaxBits = 16;

class ShannonFano {
 public:
  // Reads a tree of `values` values: a count of bytes, then per byte a run of values of one
  // bit length (low nibble: length - 1, high nibble: run - 1).
  void Read(BitInput& in, int values) {
    std::array<uint8_t, 256> lengths{};
    const int bytes = static_cast<int>(in.Bits(8)) + 1;
    int filled = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t byte = in.Bits(8);
      const int run = static_cast<int>(byte >> 4) + 1;
      if (filled + run > values) LzDamaged("a tree holds more values than it may");
      std::fill_n(lengths.begin() + filled, run, static_cast<uint8_t>((byte & 0x0F) + 1));
      filled += run;
    }
    if (filled != values) LzDamaged("a tree holds fewer values than it must");
    // Codes go to the values sorted by length (the stored order kept among equals), from the
    // longest, which gets 0, upward.
    std::array<uint16_t, 256> order{};
    for (int i = 0; i < values; ++i) order[i] = static_cast<uint16_t>(i);
    std::stable_sort(order.begin(), order.begin() + values,
                     [&](uint16_t a, uint16_t b) { return lengths[a] < lengths[b]; });
    count_.fill(0);
    first_.fill(0);
    uint32_t code = 0, step = 0;
    int last_length = 0;
    for (int i = values; i-- > 0;) {
      code += step;
      const int length = lengths[order[i]];
      if (length != last_length) {
        last_length = length;
        step = 1u << (kMaxBits - length);
      }
      if (code + step > (1u << kMaxBits)) LzDamaged("a tree with more codes than room");
      if (count_[length]++ == 0) first_[length] = static_cast<uint16_t>(code >> (kMaxBits - length));
    }
    // The values in code order within each length: the longest index has the lowest code.
    int at = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
      offset_[length] = static_cast<uint16_t>(at);
      for (int i = values; i-- > 0;)
        if (lengths[order[i]] == length) symbol_[at++] = order[i];
    }
  }

  int Decode(BitInput& in) const {
    uint32_t code = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
      code = code << 1 | in.Bit();
      if (count_[length] && code >= first_[length] && code - first_[length] < count_[length])
        return symbol_[offset_[length] + code - first_[length]];
    }
    LzDamaged("an invalid Shannon-Fano code");
  }

 private:
  std::array<uint16_t, kMaxBits + 1> count_{}, first_{}, offset_{};
  std::array<uint16_t, 256> symbol_{};
};

}  // namespace

MemberStatus Explode(PackedInput& input, uint16_t flags, uint64_t size, const BlockSink& sink, std::string& detail) {
  if (size == 0) return MemberStatus::kOk;  // no trees are written for nothing
  const bool large_window = flags & 0x02;
  const bool literal_tree = flags & 0x04;
  BitInput in(input);
  SlidingOutput<kWindow> out(sink);
  try {
    ShannonFano literals, lengths, distances;
    if (literal_tree) literals.Read(in, 256);
    lengths.Read(in, 64);
    distances.Read(in, 64);
    const int low_bits = large_window ? 7 : 6;
    const uint32_t minimum = literal_tree ? 3 : 2;
    while (out.total() < size) {
      if (in.Bit()) {
        out.Put(static_cast<char>(literal_tree ? literals.Decode(in) : static_cast<int>(in.Bits(8))));
        continue;
      }
      const uint32_t low = in.Bits(low_bits);
      const uint32_t distance = (static_cast<uint32_t>(distances.Decode(in)) << low_bits | low) + 1;
      uint32_t length = static_cast<uint32_t>(lengths.Decode(in));
      if (length == 63) length += in.Bits(8);
      length += minimum;
      // The stream holds no end mark: a match may run past the stated size.
      length = static_cast<uint32_t>(std::min<uint64_t>(length, size - out.total()));
      out.Copy(distance, length, true);
    }
    out.Flush();
  } catch (const LzEnd& end) {
    detail = end.detail;
    return end.status;
  }
  return MemberStatus::kOk;
}

}  // namespace qws::scan
