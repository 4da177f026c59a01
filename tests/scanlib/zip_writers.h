// ZIP archives that Debian's tools do not write, built by the tests: members in any method from
// packed bytes the test supplies (zstd through libzstd; implode through a small encoder of its
// own), ZIP64 records and fields throughout, and the PKWARE implode encoder itself.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qws::test {

struct ZipSpec {
  std::string name;
  std::string content;  // unpacked, for the sizes and the CRC
  uint16_t method = 0;
  std::string packed;   // the member's data as stored
  uint16_t flags = 0;
  std::string extra;    // central and local extra fields beyond ZIP64's
};

namespace zip_writer {
inline void Le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
}  // namespace zip_writer

// `zip64`: every size and offset in ZIP64 extra fields (the 32-bit fields all ones), and the
// ZIP64 end record and locator before the end record.
inline std::string WriteZip(const std::vector<ZipSpec>& members, bool zip64 = false) {
  using zip_writer::Le;
  std::string out, central;
  for (const ZipSpec& m : members) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.content.data()), static_cast<uInt>(m.content.size())));
    const uint64_t offset = out.size();
    auto common = [&](std::string& record, bool central_record) {
      Le(record, 45, 2);  // version needed
      Le(record, m.flags, 2);
      Le(record, m.method, 2);
      Le(record, 0x5C210000, 4);  // 2026-01-01
      Le(record, crc, 4);
      Le(record, zip64 ? 0xFFFFFFFF : m.packed.size(), 4);
      Le(record, zip64 ? 0xFFFFFFFF : m.content.size(), 4);
      Le(record, m.name.size(), 2);
      std::string extra;
      if (zip64) {
        Le(extra, 1, 2);
        Le(extra, central_record ? 24 : 16, 2);
        Le(extra, m.content.size(), 8);
        Le(extra, m.packed.size(), 8);
        if (central_record) Le(extra, offset, 8);
      }
      extra += m.extra;
      Le(record, extra.size(), 2);
      return extra;
    };
    Le(out, 0x04034b50, 4);
    const std::string local_extra = common(out, false);
    out += m.name + local_extra + m.packed;
    Le(central, 0x02014b50, 4);
    Le(central, 45, 2);  // made by
    const std::string central_extra = common(central, true);
    Le(central, 0, 2);   // comment
    Le(central, 0, 2);   // disk
    Le(central, 0, 2);   // internal attributes
    Le(central, 0, 4);   // external attributes
    Le(central, zip64 ? 0xFFFFFFFF : offset, 4);
    central += m.name + central_extra;
  }
  const uint64_t directory = out.size();
  out += central;
  if (zip64) {
    const uint64_t record = out.size();
    Le(out, 0x06064b50, 4);
    Le(out, 44, 8);  // the record's size after this field
    Le(out, 45, 2);
    Le(out, 45, 2);
    Le(out, 0, 4);
    Le(out, 0, 4);
    Le(out, members.size(), 8);
    Le(out, members.size(), 8);
    Le(out, central.size(), 8);
    Le(out, directory, 8);
    Le(out, 0x07064b50, 4);
    Le(out, 0, 4);
    Le(out, record, 8);
    Le(out, 1, 4);
  }
  Le(out, 0x06054b50, 4);
  Le(out, 0, 4);
  Le(out, zip64 ? 0xFFFF : members.size(), 2);
  Le(out, zip64 ? 0xFFFF : members.size(), 2);
  Le(out, zip64 ? 0xFFFFFFFF : central.size(), 4);
  Le(out, zip64 ? 0xFFFFFFFF : directory, 4);
  Le(out, 0, 2);
  return out;
}

inline std::string ZstdPacked(const std::string& content, int level = 19) {
  std::string packed(ZSTD_compressBound(content.size()), '\0');
  packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), level));
  return packed;
}

// PKWARE implode with a 4 KiB window and two trees (lengths, distances; literals as 8 raw
// bits), each tree giving all 64 values 6-bit codes; greedy matches of 2 to 320 bytes.
inline std::string Implode(const std::string& content) {
  std::string out;
  uint64_t bits = 0;
  int held = 0;
  auto put = [&](uint32_t value, int count) {  // least significant bit first
    bits |= static_cast<uint64_t>(value) << held;
    for (held += count; held >= 8; held -= 8, bits >>= 8) out.push_back(static_cast<char>(bits));
  };
  // With equal lengths, codes go from the last value (0) up: value v has code 63 - v, sent
  // most significant bit first.
  auto code = [&](uint32_t value) {
    for (int i = 5; i >= 0; --i) put(((63 - value) >> i) & 1, 1);
  };
  for (int tree = 0; tree < 2; ++tree) {
    put(3, 8);  // four bytes follow
    for (int i = 0; i < 4; ++i) put(0xF5, 8);  // 16 values of length 6
  }
  constexpr size_t kWindow = 4096, kMaxLength = 2 + 63 + 255;
  for (size_t at = 0; at < content.size();) {
    size_t best = 0, best_distance = 0;
    for (size_t from = at > kWindow ? at - kWindow : 0; from < at; ++from) {
      size_t length = 0;
      while (length < kMaxLength && at + length < content.size() && content[from + length] == content[at + length])
        ++length;
      if (length > best) best = length, best_distance = at - from;
    }
    if (best < 2) {
      put(1, 1);
      put(static_cast<uint8_t>(content[at++]), 8);
      continue;
    }
    put(0, 1);
    put((best_distance - 1) & 0x3F, 6);
    code(static_cast<uint32_t>((best_distance - 1) >> 6));
    const size_t length = best - 2;
    code(static_cast<uint32_t>(std::min<size_t>(length, 63)));
    if (length >= 63) put(static_cast<uint32_t>(length - 63), 8);
    at += best;
  }
  if (held) out.push_back(static_cast<char>(bits));
  return out;
}

}  // namespace qws::test
