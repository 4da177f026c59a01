// Compressed streams whose headers declare dictionaries larger than their data needs, for the
// tests and the container benchmark: the data is packed with a small dictionary, then the
// header made to claim a large one (its checksum made again), which is still a valid stream.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <string>

namespace qws::test {

// An xz stream of `content` whose LZMA2 filter declares the dictionary of properties byte
// `property` (37: 1.5 GiB, 40: 4 GiB - 1); empty when the encoder fails.
inline std::string XzDeclaring(const std::string& content, uint8_t property) {
  std::string xz(content.size() + content.size() / 2 + 4096, '\0');
  size_t size = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const uint8_t*>(content.data()),
                              content.size(), reinterpret_cast<uint8_t*>(xz.data()), &size, xz.size()) != LZMA_OK)
    return {};
  xz.resize(size);
  const size_t block = 12, header = (static_cast<uint8_t>(xz[block]) + 1) * 4;
  const size_t filter = xz.find("\x21\x01", block);  // LZMA2, one byte of properties
  if (filter >= block + header) return {};
  xz[filter + 2] = static_cast<char>(property);
  const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(xz.data() + block), header - 4, 0);
  for (int i = 0; i < 4; ++i) xz[block + header - 4 + i] = static_cast<char>(crc >> (8 * i));
  return xz;
}

// A .lzma stream of `content` whose header declares a `dictionary` of that many bytes.
inline std::string LzmaDeclaring(const std::string& content, uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) return {};
  std::string out(content.size() + content.size() / 2 + 4096, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(content.data());
  stream.avail_in = content.size();
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
  out.resize(stream.total_out);
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) return {};
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>(dictionary >> (8 * i));
  return out;
}

// A 7z archive (its header not compressed: 7z -mhc=off) whose first LZMA coder is made to
// declare `dictionary` bytes, the header's and the start header's CRCs made again; empty when
// the archive has no such coder.
inline std::string SevenZipDeclaring(std::string archive, uint32_t dictionary) {
  if (archive.size() < 32) return {};
  auto le = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<uint8_t>(archive[at + i]);
    return value;
  };
  const uint64_t header = 32 + le(12, 8), header_size = le(20, 8);
  if (header > archive.size() || header_size > archive.size() - header) return {};
  const size_t coder = archive.find(std::string("\x03\x01\x01\x05", 4), header);  // LZMA, 5 bytes of properties
  if (coder == std::string::npos || coder + 9 > header + header_size) return {};
  for (int i = 0; i < 4; ++i) archive[coder + 5 + i] = static_cast<char>(dictionary >> (8 * i));
  auto put_crc = [&](size_t at, size_t from, size_t length) {
    const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(archive.data() + from), length, 0);
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>(crc >> (8 * i));
  };
  put_crc(28, header, header_size);
  put_crc(8, 12, 20);
  return archive;
}

// The same archive with its (plain) header packed as 7-Zip packs it by default: one LZMA folder
// after the data, which a small encoded header describes.
inline std::string SevenZipPackHeader(const std::string& archive) {
  auto le = [&](size_t at) {
    uint64_t value = 0;
    for (int i = 8; i-- > 0;) value = value << 8 | static_cast<uint8_t>(archive[at + i]);
    return value;
  };
  const uint64_t offset = le(12), size = le(20);
  const std::string header = archive.substr(32 + offset, size);
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 16;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string packed(header.size() * 2 + 1024, '\0');
  size_t packed_size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                             reinterpret_cast<uint8_t*>(packed.data()), &packed_size, packed.size()) != LZMA_OK)
    return {};
  packed.resize(packed_size);
  uint32_t properties_size = 0;
  uint8_t properties[5];
  lzma_properties_size(&properties_size, filters);
  lzma_properties_encode(filters, properties);
  auto number = [](uint64_t value) {  // 7z's numbers, in the 9-byte form for any value
    std::string out(1, '\xFF');
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  };
  std::string encoded = "\x17\x06" + number(offset) + number(1) + "\x09" + number(packed.size()) + std::string(1, '\0') +
                        "\x07\x0B" + number(1) + std::string(1, '\0') + number(1) + "\x23\x03\x01\x01\x05" +
                        std::string(reinterpret_cast<const char*>(properties), 5) + "\x0C" + number(header.size()) +
                        std::string(2, '\0');
  std::string out = archive.substr(0, 32 + offset) + packed + encoded;
  for (int i = 0; i < 8; ++i) out[12 + i] = static_cast<char>((offset + packed.size()) >> (8 * i));
  for (int i = 0; i < 8; ++i) out[20 + i] = static_cast<char>(encoded.size() >> (8 * i));
  auto put_crc = [&](size_t at, size_t from, size_t length) {
    const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(out.data() + from), length, 0);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(crc >> (8 * i));
  };
  put_crc(28, 32 + offset + packed.size(), encoded.size());
  put_crc(8, 12, 20);
  return out;
}

}  // namespace qws::test
