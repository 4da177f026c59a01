// Containers that no Debian tool writes, built by the tests: LHA level 0 "-lh0-", KWAJ without
// compression, CHM with its file in the uncompressed section, cpio's old binary header in big-endian order, RAR 4 and RAR 5 stored, each as
// the format's public description says, checksums included, so that libarchive and libmspack
// accept them as they would a real one; and a ZIP whose entries overlap.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace qws::test {

namespace writers {
inline void Le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline void Be(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline uint32_t Crc32(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}
// RAR 5's variable-length integers: 7 bits a byte, low first.
inline std::string Vint(uint64_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value);
  return out;
}
}  // namespace writers

// LHA, header level 0, method -lh0- (stored), with the CRC-16 of the data.
inline std::string MakeLha(const std::string& name, const std::string& content) {
  using namespace writers;
  uint16_t crc = 0;
  for (unsigned char c : content) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  std::string header = "-lh0-";
  Le(header, content.size(), 4);  // packed size
  Le(header, content.size(), 4);  // original size
  Le(header, 0x5C210000, 4);      // DOS time: 2026-01-01
  header.push_back(0x20);         // attribute
  header.push_back(0);            // header level
  header.push_back(static_cast<char>(name.size()));
  header += name;
  Le(header, crc, 2);
  uint8_t sum = 0;
  for (unsigned char c : header) sum = static_cast<uint8_t>(sum + c);
  std::string out;
  out.push_back(static_cast<char>(header.size()));
  out.push_back(static_cast<char>(sum));
  out += header + content;
  out.push_back(0);  // end of archive
  return out;
}

// KWAJ without compression, naming its file in the header.
inline std::string MakeKwaj(const std::string& base, const std::string& extension, const std::string& content) {
  using namespace writers;
  std::string names = base + '\0' + extension + '\0';
  std::string out = "KWAJ\x88\xF0\x27\xD1";
  Le(out, 0, 2);                      // no compression
  Le(out, 14 + 4 + names.size(), 2);  // where the data begins
  Le(out, 0x01 | 0x08 | 0x10, 2);     // length, file name and extension follow
  Le(out, content.size(), 4);
  return out + names + content;
}

// cpio with the old binary header in big-endian order (the order of the machine that wrote it).
inline std::string MakeBigEndianCpio(const std::string& name, const std::string& content) {
  using namespace writers;
  std::string out;
  auto entry = [&](const std::string& path, const std::string& data, uint32_t mode) {
    const std::string stored_name = path + '\0';
    for (uint32_t v : {0x71C7u, 0u, 1u, mode, 0u, 0u, 1u, 0u}) Be(out, v, 2);
    Be(out, 0x6955, 2);  // mtime, high then low half
    Be(out, 0, 2);
    Be(out, stored_name.size(), 2);
    Be(out, data.size() >> 16, 2);
    Be(out, data.size() & 0xFFFF, 2);
    out += stored_name;
    if (out.size() % 2) out.push_back(0);
    out += data;
    if (out.size() % 2) out.push_back(0);
  };
  entry(name, content, 0100644);
  entry("TRAILER!!!", "", 0);
  return out;
}

// RAR 4 (the format of RAR 2.9 to 4), one stored file.
// RAR 4, one file: `data` as it is stored, with the method byte and the size unpacked given.
inline std::string MakeRar4Packed(const std::string& name, const std::string& data, uint8_t method,
                                  uint32_t unpacked, uint32_t crc) {
  using namespace writers;
  auto block = [](uint8_t type, uint16_t flags, const std::string& rest) {
    std::string body;
    body.push_back(static_cast<char>(type));
    Le(body, flags, 2);
    Le(body, 2 + body.size() + 2 + rest.size(), 2);
    body += rest;
    std::string out;
    Le(out, Crc32(body) & 0xFFFF, 2);
    return out + body;
  };
  std::string out = std::string("Rar!\x1A\x07\x00", 7);
  out += block(0x73, 0, std::string(6, '\0'));  // archive header
  std::string file;
  Le(file, data.size(), 4);  // packed
  Le(file, unpacked, 4);
  file.push_back(2);            // host: Windows
  Le(file, crc, 4);
  Le(file, 0x5C210000, 4);      // DOS time
  file.push_back(29);           // version needed: 2.9
  file.push_back(static_cast<char>(method));
  Le(file, name.size(), 2);
  Le(file, 0x20, 4);            // attributes
  file += name;
  out += block(0x74, 0x8000, file) + data;  // 0x8000: a data size field follows
  out += block(0x7B, 0x4000, "");           // end of archive
  return out;
}

// RAR 4, one stored file.
inline std::string MakeRar4(const std::string& name, const std::string& content) {
  return MakeRar4Packed(name, content, 0x30, static_cast<uint32_t>(content.size()), writers::Crc32(content));
}

// RAR 4, one file compressed with "normal" whose data begins with a PPMd block that asks for a
// model of `megabytes` (1 to 256): the first bit says PPMd, the flags 0x20 that the size follows.
inline std::string MakeRar4PpmdDeclaring(const std::string& name, unsigned megabytes) {
  std::string data = {static_cast<char>(0x80 | 0x20 | 0x05), static_cast<char>(megabytes - 1)};
  data += std::string(256, '\x55');
  return MakeRar4Packed(name, data, 0x33, 4096, 0);
}

// RAR 5, one stored file.
inline std::string MakeRar5(const std::string& name, const std::string& content) {
  using namespace writers;
  auto block = [](const std::string& header) {
    std::string sized = Vint(header.size()) + header;
    std::string out;
    Le(out, Crc32(sized), 4);
    return out + sized;
  };
  std::string out = std::string("Rar!\x1A\x07\x01\x00", 8);
  out += block(Vint(1) + Vint(0) + Vint(0));  // main header: no flags, no archive flags
  std::string file = Vint(2) + Vint(0x02) + Vint(content.size());  // file header with a data area
  file += Vint(0x04) + Vint(content.size()) + Vint(0x20);  // flags: CRC32 present; size; attributes
  Le(file, Crc32(content), 4);
  file += Vint(0) + Vint(0) + Vint(name.size()) + name;  // method store, host Windows
  out += block(file) + content;
  out += block(Vint(5) + Vint(0) + Vint(0));  // end of archive
  return out;
}

// Compiled HTML help (ITSF version 3) with one file in the uncompressed section 0: the header,
// its two header sections, one directory chunk listing the file, and the content.
inline std::string MakeChm(const std::string& name, const std::string& content) {
  using namespace writers;
  const std::string guids("\x10\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC"
                          "\x11\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 32);
  constexpr uint32_t kChunk = 4096, kDirectory = 0x78, kDirectoryHeader = 0x54;
  constexpr uint64_t kContent = kDirectory + kDirectoryHeader + kChunk;
  auto encint = [](std::string& out, uint64_t value) {  // 7 bits a byte, high first
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    out += bytes;
  };
  std::string out = "ITSF";
  for (uint32_t v : {3u, 0x60u, 1u, 0u, 0x409u}) Le(out, v, 4);
  out += guids;
  for (uint64_t v : {uint64_t{0x60}, uint64_t{0x18}, uint64_t{kDirectory}, uint64_t{kDirectoryHeader + kChunk}, kContent})
    Le(out, v, 8);
  Le(out, 0x1FE, 4);  // header section 0
  Le(out, 0, 4);
  Le(out, kContent + content.size(), 8);
  Le(out, 0, 8);
  out += "ITSP";  // header section 1: the directory
  for (uint32_t v : {1u, kDirectoryHeader, 0x0Au, kChunk, 2u, 1u, 0xFFFFFFFFu, 0u, 0u, 0xFFFFFFFFu, 1u, 0x409u})
    Le(out, v, 4);
  out += std::string(16, '\0');
  for (uint32_t v : {kDirectoryHeader, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}) Le(out, v, 4);
  std::string entries;
  const std::string path = "/" + name;
  encint(entries, path.size());
  entries += path;
  encint(entries, 0);  // section 0
  encint(entries, 0);  // offset in the section
  encint(entries, content.size());
  std::string chunk = "PMGL";
  Le(chunk, kChunk - 0x14 - entries.size(), 4);  // free space, the count at its end included
  Le(chunk, 0, 4);
  Le(chunk, 0xFFFFFFFF, 4);
  Le(chunk, 0xFFFFFFFF, 4);
  chunk += entries;
  chunk.resize(kChunk - 2, '\0');
  Le(chunk, 1, 2);  // entries in the chunk
  return out + chunk + content;
}

// A ZIP bomb of overlapping entries: `entries` directory entries all name the one deflated
// member of `zeros` zero bytes, so that a reader that follows each unpacks it again.
inline std::string MakeOverlappingZip(size_t zeros, int entries) {
  using namespace writers;
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string data(deflateBound(&stream, static_cast<uLong>(zeros)), '\0');
  const std::string block(1 << 20, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(data.data());
  stream.avail_out = static_cast<uInt>(data.size());
  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (size_t left = zeros; left > 0;) {
    const size_t part = left < block.size() ? left : block.size();
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(part)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(part);
    left -= part;
    deflate(&stream, left ? Z_NO_FLUSH : Z_FINISH);
  }
  data.resize(stream.total_out);
  deflateEnd(&stream);
  auto header = [&](std::string& out, bool central, const std::string& name) {
    Le(out, central ? 0x02014b50 : 0x04034b50, 4);
    if (central) Le(out, 20, 2);
    for (uint32_t v : {20u, 0u, 8u, 0u, 0u}) Le(out, v, 2);
    Le(out, crc, 4);
    Le(out, data.size(), 4);
    Le(out, zeros, 4);
    Le(out, name.size(), 2);
    Le(out, 0, 2);
    if (central) {
      for (int i = 0; i < 4; ++i) Le(out, 0, 2);
      Le(out, 0, 4);
      Le(out, 0, 4);  // every entry's data at the first local header
    }
    out += name;
  };
  std::string out;
  header(out, false, "0");
  out += data;
  std::string central;
  for (int i = 0; i < entries; ++i) header(central, true, std::to_string(i));
  const size_t directory = out.size();
  out += central;
  Le(out, 0x06054b50, 4);
  Le(out, 0, 4);
  Le(out, entries, 2);
  Le(out, entries, 2);
  Le(out, central.size(), 4);
  Le(out, directory, 4);
  Le(out, 0, 2);
  return out;
}

}  // namespace qws::test
