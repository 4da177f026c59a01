// Deflate64 as PKWARE's APPNOTE and RFC 1951 describe it, decoded through canonical Huffman
// codes bit by bit: every table has a fixed size, every count is checked before use.
#include "scanlib/containers/deflate64.h"

#include <array>
#include <cstdint>

#include "scanlib/containers/lz_stream.h"

namespace qws::scan {
namespace {

// The window is 64 KiB because Deflate64 distances reach further than Deflate's: the last distance
// code gives 49153 plus 14 extra bits, up to 65536 bytes back.
constexpr size_t kWindow = 64 * 1024;
constexpr int kMaxBits = 15;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 32;

// Symbol 285 has base 3 with 16 extra bits, so a match can be 3 to 65538 bytes long, where plain
// Deflate stops at 258.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the code-length code's lengths; entries past the
// block's count stay zero.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
class Huffman {
 public:
  // False when the lengths claim more codes than there is room for.
  bool Build(const uint8_t* lengths, int symbols) {
    // Lengths of zero are counted in count_[0], which nothing else reads, so unused symbols get no
    // code.
    count_.fill(0);
    for (int i = 0; i < symbols; ++i) ++count_[lengths[i]];
    // room is how many patterns of the current length are still free. For example, three codes of
    // length 1 give 2 - 3 = -1, which is over-subscribed. A code with room left over is accepted,
    // and Decode rejects its unused patterns.
    int room = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
      room = room * 2 - count_[length];
      if (room < 0) return false;
    }
    std::array<uint16_t, kMaxBits + 1> next{};
    // next[length] becomes the index of the first symbol of that length in symbol_, so symbols end
    // up sorted by code length and then by value, which is the canonical order.
    for (int length = 1; length < kMaxBits; ++length) next[length + 1] = next[length] + count_[length];
    for (int i = 0; i < symbols; ++i)
      if (lengths[i]) symbol_[next[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }
  // An incomplete code's unused patterns are damage.
  int Decode(BitInput& in) const {
    // Decode reads one bit at a time, most significant first, and compares the code with the first
    // code of each length. With A of length 1 and B and C of length 2, bit 0 gives A. Bits 1 then
    // 0 give code 2, first 2, so offset 0 selects symbol_[1], which is B.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
      code |= static_cast<int>(in.Bit());
      const int count = count_[length];
      if (code - first < count) return symbol_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    // This is reached only when no code of up to 15 bits matched.
    LzDamaged("an invalid Huffman code");
  }

 private:
  std::array<uint16_t, kMaxBits + 1> count_{};
  std::array<uint16_t, kLiteralCodes> symbol_{};
};

void Stored(BitInput& in, SlidingOutput<kWindow>& out) {
  in.AlignToByte();
  const uint32_t length = in.Bits(16);
  // The second 16 bits must be the one's complement of the length.
  if ((in.Bits(16) ^ 0xFFFF) != length) LzDamaged("a stored block's length check fails");
  for (uint32_t i = 0; i < length; ++i) out.Put(static_cast<char>(in.Bits(8)));
}

void Codes(BitInput& in, SlidingOutput<kWindow>& out, const Huffman& literals, const Huffman& distances) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 256) {
      out.Put(static_cast<char>(symbol));
      continue;
    }
    if (symbol == 256) return;
    // Symbols 286 and 287 have fixed codes but no length meaning.
    if (symbol > 285) LzDamaged("an invalid length code");
    const uint32_t length = kLengthBase[symbol - 257] + in.Bits(kLengthExtra[symbol - 257]);
    const int code = distances.Decode(in);
    out.Copy(kDistanceBase[code] + in.Bits(kDistanceExtra[code]), length);
  }
}

void FixedCodes(Huffman& literals, Huffman& distances) {
  uint8_t lengths[kLiteralCodes];
  // These are the fixed lengths of RFC 1951. Both codes are complete, so Build's result needs no
  // check.
  for (int i = 0; i < kLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  literals.Build(lengths, kLiteralCodes);
  for (int i = 0; i < kDistanceCodes; ++i) lengths[i] = 5;
  distances.Build(lengths, kDistanceCodes);
}

void DynamicCodes(BitInput& in, Huffman& literals, Huffman& distances) {
  const int literal_count = static_cast<int>(in.Bits(5)) + 257;
  const int distance_count = static_cast<int>(in.Bits(5)) + 1;
  const int length_count = static_cast<int>(in.Bits(4)) + 4;
  // Five bits allow up to 288 literal/length codes, more than the 286 symbols that have a meaning.
  // Thirty-two distance codes always fit kDistanceCodes.
  if (literal_count > 286) LzDamaged("too many literal/length codes");
  // Literal and distance lengths share one array, so a repeat may run from one table into the
  // other.
  uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
  for (int i = 0; i < length_count; ++i) lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.Bits(3));
  Huffman code_lengths;
  if (!code_lengths.Build(lengths, 19)) LzDamaged("an invalid code length code");
  const int total = literal_count + distance_count;
  for (int i = 0; i < total;) {
    const int symbol = code_lengths.Decode(in);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18 writes
    // 11 to 138 zeros.
    if (symbol == 16) {
      if (i == 0) LzDamaged("a repeat without a length before it");
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Bits(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(in.Bits(3));
    } else {
      repeat = 11 + static_cast<int>(in.Bits(7));
    }
    // This check comes before any write, so writes never pass total, which is at most 318 of the
    // array's 320 entries.
    if (i + repeat > total) LzDamaged("code lengths run past their count");
    while (repeat--) lengths[i++] = value;
  }
  // Without a code for symbol 256, the block could never end.
  if (lengths[256] == 0) LzDamaged("no end-of-block code");
  if (!literals.Build(lengths, literal_count) || !distances.Build(lengths + literal_count, distance_count))
    LzDamaged("an over-subscribed Huffman code");
}

}  // namespace

// Each block starts with its final-block bit and then a 2-bit type. The helpers end a bad stream
// through LzEnd, whose status and detail are returned here. Flush passes whatever is still held in
// the window to the sink.
MemberStatus InflateDeflate64(PackedInput& input, const BlockSink& sink, std::string& detail) {
  BitInput in(input);
  SlidingOutput<kWindow> out(sink);
  try {
    for (bool last = false; !last;) {
      last = in.Bit();
      const uint32_t type = in.Bits(2);
      if (type == 0) {
        Stored(in, out);
      } else if (type == 1 || type == 2) {
        Huffman literals, distances;
        type == 1 ? FixedCodes(literals, distances) : DynamicCodes(in, literals, distances);
        Codes(in, out, literals, distances);
      } else {
        LzDamaged("an invalid block type");
      }
    }
    out.Flush();
  } catch (const LzEnd& end) {
    detail = end.detail;
    return end.status;
  }
  return MemberStatus::kOk;
}

}  // namespace qws::scan
