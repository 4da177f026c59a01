// A ZIP archive that contains itself: its one member, deflated, inflates to the whole archive.
// The member's deflate stream is a program of two instructions: a stored block prints the bytes
// that follow it, a block of fixed codes with one copy repeats bytes already printed. The program
// prints the local header before it, then itself, then the directory after it. Instructions are
// tokens of whole bytes: a repeat ends with the 3 header bits of the stored block after it, so
// that block's token is its length and the length's complement alone (4 bytes); a stored block
// after a stored block carries its own header byte (5 bytes).
//
//   p  = the local header, s = the directory; L4/L5(n): stored block of n bytes; R(n): repeat n
//   L5(p+5) [p, L5(p+5)]       prints p and the first token
//   RP = R(p+5)                 the same again: now one token behind
//   L4(6) [RP]  L5(4) [L4(6)]
//   L5(20) [RP, L5(4), L4(6), L5(20)]
//   RA = R(20)  L4(20) [RA, L4(20), RA, L4(20)]  RA
//   L4(20) [RA, L4(5), E, L5(5)]  RA  L4(5) [E]  L5(5) [E]
//   E = L5(|RF| + s) [RF, s]    RF = R(|RF| + s), the last block: prints itself and s
// RP and RA must take 6 bytes each for the counts to agree.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qws::test {

namespace quine {

struct Bits {
  std::string bytes;
  int used = 0;  // bits of the stream written
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++used) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() = static_cast<char>(bytes.back() | ((value >> i) & 1) << (used % 8));
    }
  }
  void PutCode(uint32_t code, int count) {
    for (int i = count; i-- > 0;) Put(code >> i, 1);
  }
};

// One copy of `length` bytes at `distance` in fixed codes.
inline void Copy(Bits& bits, uint32_t length, uint32_t distance) {
  static const uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint16_t kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,   97,   129,
                                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  int l = 28;
  while (kLengthBase[l] > length) --l;
  const uint32_t symbol = 257 + l;
  if (symbol < 280) bits.PutCode(symbol - 256, 7);
  else bits.PutCode(0xC0 + symbol - 280, 8);
  bits.Put(length - kLengthBase[l], kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  bits.PutCode(d, 5);
  bits.Put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// Repeats the last n bytes: one block of copies (n split into `parts`), then `empty` blocks of
// no data; then the stored block's header bits, or, for the last, the final flag.
inline std::string Repeat(uint32_t n, int parts, int empty, bool last) {
  Bits bits;
  bits.Put(last && empty == 0, 1);
  bits.Put(1, 2);
  for (int i = 0; i < parts; ++i) Copy(bits, n / parts + (i < static_cast<int>(n % parts)), n);
  bits.PutCode(0, 7);
  for (int i = 0; i < empty; ++i) {
    bits.Put(last && i == empty - 1, 1);
    bits.Put(1, 2);
    bits.PutCode(0, 7);
  }
  if (!last) bits.Put(0, 3);
  return bits.bytes;
}

// A repeat of n bytes in exactly `size` bytes; empty when none of the few shapes tried fits.
inline std::string RepeatIn(uint32_t n, size_t size) {
  for (int parts = 1; parts <= 3; ++parts)
    for (int empty = 0; empty <= 3; ++empty) {
      std::string token = Repeat(n, parts, empty, false);
      if (token.size() == size) return token;
    }
  return {};
}

inline std::string Stored(uint32_t n, bool header_byte) {
  std::string token = header_byte ? std::string(1, '\0') : std::string();
  for (uint32_t v : {n, n ^ 0xFFFFu}) token += {static_cast<char>(v), static_cast<char>(v >> 8)};
  return token;
}

inline void Le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace quine

// Empty when the construction does not come out (the test then fails on it).
inline std::string MakeSelfContainingZip(const std::string& name = "self.zip") {
  using namespace quine;
  const size_t p = 30 + name.size(), s = 46 + name.size() + 22;
  const std::string rp = RepeatIn(static_cast<uint32_t>(p + 5), 6), ra = RepeatIn(20, 6);
  std::string rf;
  for (size_t size = 1; size < 16 && rf.empty(); ++size) {
    rf = Repeat(static_cast<uint32_t>(size + s), 1, 0, true);
    if (rf.size() != size) rf.clear();
  }
  if (rp.empty() || ra.empty() || rf.empty()) return {};
  const std::string a = Stored(static_cast<uint32_t>(p + 5), true), l4_6 = Stored(6, false), l5_4 = Stored(4, true),
                    l5_20 = Stored(20, true), l4_20 = Stored(20, false), l4_5 = Stored(5, false),
                    l5_5 = Stored(5, true), e = Stored(static_cast<uint32_t>(rf.size() + s), true);
  // The deflate stream with the headers as placeholders of their size, then again with them.
  auto program = [&](const std::string& header, const std::string& directory) {
    return a + header + a + rp + l4_6 + rp + l5_4 + l4_6 + l5_20 + rp + l5_4 + l4_6 + l5_20 + ra + l4_20 + ra +
           l4_20 + ra + l4_20 + ra + l4_20 + ra + l4_5 + e + l5_5 + ra + l4_5 + e + l5_5 + e + e + rf + directory + rf;
  };
  const size_t packed = program(std::string(p, '\0'), std::string(s, '\0')).size();
  const size_t total = p + packed + s;
  std::string header, directory;
  auto fields = [&](std::string& out) {
    Le(out, 20, 2);  // version needed
    Le(out, 0, 2);   // flags
    Le(out, 8, 2);   // deflated
    Le(out, 0x5C210000, 4);
    Le(out, 0, 4);   // the CRC of itself, left out
    Le(out, packed, 4);
    Le(out, total, 4);
    Le(out, name.size(), 2);
    Le(out, 0, 2);
  };
  Le(header, 0x04034b50, 4);
  fields(header);
  header += name;
  Le(directory, 0x02014b50, 4);
  Le(directory, 20, 2);
  fields(directory);
  directory.append(2 + 2 + 2 + 4 + 4, '\0');  // comment, disk, attributes, local header at 0
  directory += name;
  Le(directory, 0x06054b50, 4);
  Le(directory, 0, 4);
  Le(directory, 1, 2);
  Le(directory, 1, 2);
  Le(directory, 46 + name.size(), 4);
  Le(directory, p + packed, 4);
  Le(directory, 0, 2);
  const std::string zip = header + program(header, directory) + directory;
  // It must inflate to itself, or it is no such archive.
  std::string out(zip.size() + 1, '\0');
  z_stream stream{};
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + p));
  stream.avail_in = static_cast<uInt>(packed);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END && out == zip ? zip : std::string();
}

}  // namespace qws::test
