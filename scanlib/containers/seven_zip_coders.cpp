// 7z's header as 7-Zip's public format description lays it out, read only as far as the coders
// of each folder: their method and properties tell the dictionary (LZMA, LZMA2) or model size
// (PPMd) their decoder allocates. A packed header (the default) is a folder too: its coders
// are checked, it is unpacked through liblzma within the limit, and its folders checked in turn.
#include "scanlib/containers/seven_zip_coders.h"

#include <lzma.h>

#include <cstdlib>
#include <string_view>

namespace qws::scan {
namespace {

// Larger headers are left to libarchive unchecked; a packed one that unpacks larger is refused.
constexpr uint64_t kMaxHeader = 64ull << 20;
constexpr uint8_t kEnd = 0x00, kHeader = 0x01, kArchiveProperties = 0x02, kAdditionalStreams = 0x03,
                  kMainStreams = 0x04, kPackInfo = 0x06, kUnpackInfo = 0x07, kSize = 0x09, kCrc = 0x0A,
                  kFolder = 0x0B, kCodersUnpackSize = 0x0C, kEncodedHeader = 0x17;

struct Broken {};     // the header states lengths or counts its bytes do not hold
struct Unfollowed {};  // the header holds what this check does not follow: libarchive's to read

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  uint8_t Byte() {
    if (at_ >= bytes_.size()) throw Broken{};
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  // 7z's numbers: the first byte's leading ones tell how many bytes follow.
  uint64_t Number() {
    const uint8_t first = Byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i, mask >>= 1) {
      if ((first & mask) == 0) return value | static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
    }
    return value;
  }
  std::string_view Take(uint64_t count) {
    if (count > bytes_.size() - at_) throw Broken{};
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  // A count of things each at least a byte long cannot exceed the bytes left.
  uint64_t Count() {
    const uint64_t count = Number();
    if (count > bytes_.size() - at_) throw Broken{};
    return count;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

struct Coder {
  std::string id;
  std::string properties;
};

struct Folder {
  uint64_t coder_count = 0;
  Coder first;       // the one coder of a packed header
  std::string over;  // the first coder over the limit
  uint64_t inputs = 0;    // the coders' input streams
  uint64_t outputs = 0;   // the coders' output streams
  uint64_t unpacked = 0;  // the last output's size, the folder's for one coder
};

// What a streams record tells: nothing is kept per folder or pack stream but the first, so
// that what is held does not grow with the counts the header states.
struct Streams {
  uint64_t pack_position = 0;
  uint64_t pack_count = 0;
  uint64_t first_pack_size = 0;
  uint64_t folder_count = 0;
  Folder first;
  std::string over;  // the first coder over the limit
};

// What a coder's decoder allocates, as far as its properties tell; 0 for small fixed amounts.
uint64_t CoderMemory(const Coder& coder) {
  const std::string_view id = coder.id, p = coder.properties;
  if (id == std::string_view("\x03\x01\x01", 3) && p.size() >= 5) return Le32(p, 1);  // LZMA
  if (id == std::string_view("\x21", 1) && p.size() >= 1) {                              // LZMA2
    const uint8_t bits = static_cast<uint8_t>(p[0]);
    return bits >= 40 ? UINT32_MAX : static_cast<uint64_t>(2 | (bits & 1)) << (bits / 2 + 11);
  }
  if (id == std::string_view("\x03\x04\x01", 3) && p.size() >= 5) return Le32(p, 1);  // PPMd
  return 0;
}

std::string Over(const Coder& coder, uint64_t limit) {
  const uint64_t memory = CoderMemory(coder);
  if (memory <= limit) return {};
  return "a 7z coder's decoder needs " + std::to_string(memory >> 20) + " MiB (over the " +
         std::to_string(limit >> 20) + " MiB limit)";
}

void SkipDigests(Cursor& in, uint64_t count) {
  uint64_t defined = count;
  if (in.Byte() == 0) {
    defined = 0;
    for (uint64_t i = 0; i < count; i += 8) {
      const uint8_t bits = in.Byte();
      for (int b = 0; b < 8 && i + b < count; ++b) defined += (bits >> (7 - b)) & 1;
    }
  }
  for (uint64_t i = 0; i < defined; ++i) in.Take(4);
}

Folder ReadFolder(Cursor& in, uint64_t limit) {
  Folder folder;
  folder.coder_count = in.Count();
  for (uint64_t i = 0; i < folder.coder_count; ++i) {
    const uint8_t flags = in.Byte();
    Coder coder;
    coder.id = std::string(in.Take(flags & 0x0F));
    uint64_t ins = 1, out = 1;
    if (flags & 0x10) {
      ins = in.Count();
      out = in.Count();
    }
    folder.inputs += ins;
    if (flags & 0x20) coder.properties = std::string(in.Take(in.Number()));
    folder.outputs += out;
    if (folder.over.empty()) folder.over = Over(coder, limit);
    if (i == 0) folder.first = std::move(coder);
  }
  if (folder.outputs == 0) throw Broken{};
  for (uint64_t i = 0; i + 1 < folder.outputs; ++i) {  // bind pairs
    in.Number();
    in.Number();
  }
  if (folder.inputs + 1 < folder.outputs) throw Broken{};
  const uint64_t packed = folder.inputs + 1 - folder.outputs;
  if (packed > 1)
    for (uint64_t i = 0; i < packed; ++i) in.Number();
  return folder;
}

Streams ReadStreams(Cursor& in, uint64_t limit) {
  Streams streams;
  for (uint8_t id = in.Byte(); id != kEnd; id = in.Byte()) {
    if (id == kPackInfo) {
      streams.pack_position = in.Number();
      streams.pack_count = in.Count();
      for (uint8_t field = in.Byte(); field != kEnd; field = in.Byte()) {
        if (field == kSize)
          for (uint64_t i = 0; i < streams.pack_count; ++i) {
            const uint64_t size = in.Number();
            if (i == 0) streams.first_pack_size = size;
          }
        else if (field == kCrc)
          SkipDigests(in, streams.pack_count);
        else
          throw Unfollowed{};
      }
    } else if (id == kUnpackInfo) {
      if (in.Byte() != kFolder) throw Unfollowed{};
      streams.folder_count = in.Count();
      if (in.Byte() != 0) throw Unfollowed{};  // folders kept elsewhere: not written by 7-Zip
      for (uint64_t i = 0; i < streams.folder_count; ++i) {
        Folder folder = ReadFolder(in, limit);
        if (streams.over.empty()) streams.over = folder.over;
        if (i == 0) streams.first = std::move(folder);
      }
      // The sizes are needed only for a packed header, one folder.
      if (streams.folder_count != 1 || in.Byte() != kCodersUnpackSize) return streams;
      for (uint64_t i = 0; i < streams.first.outputs; ++i) streams.first.unpacked = in.Number();
      return streams;
    } else {
      return streams;  // substreams come after the folders: nothing more to learn
    }
  }
  return streams;
}

// The packed header: one folder of one LZMA coder (as 7-Zip writes it, encrypted headers
// aside), unpacked within the limit.
std::string Unpack(ByteSource& source, const Streams& streams, uint64_t limit) {
  if (streams.folder_count != 1 || streams.pack_count != 1) throw Unfollowed{};
  const Folder& folder = streams.first;
  if (folder.coder_count != 1 || folder.first.id != std::string_view("\x03\x01\x01", 3)) throw Unfollowed{};
  if (streams.first_pack_size > source.size() || streams.pack_position > source.size()) throw Broken{};
  if (folder.unpacked > kMaxHeader || streams.first_pack_size > kMaxHeader) throw Unfollowed{};
  std::string packed(streams.first_pack_size, '\0');
  if (streams.pack_position > UINT64_MAX - 32 || !ReadExact(source, 32 + streams.pack_position, packed.data(), packed.size()))
    throw Unfollowed{};
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const std::string& props = folder.first.properties;
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(props.data()), props.size()) != LZMA_OK)
    throw Broken{};
  lzma_stream stream = LZMA_STREAM_INIT;
  const bool started = lzma_raw_decoder_memusage(filters) <= limit + (1 << 20) && lzma_raw_decoder(&stream, filters) == LZMA_OK;
  free(filters[0].options);
  if (!started) throw Unfollowed{};
  std::string header(folder.unpacked, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  stream.next_out = reinterpret_cast<uint8_t*>(header.data());
  stream.avail_out = header.size();
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) status = lzma_code(&stream, LZMA_RUN);
  lzma_end(&stream);
  if (stream.avail_out != 0) throw Unfollowed{};
  return header;
}

}  // namespace

WalkResult SevenZipCoderMemory(ByteSource& source, uint64_t limit) {
  try {
    char start[32];
    if (!ReadExact(source, 0, start, sizeof start)) return {};
    const std::string_view signature(start, sizeof start);
    uint64_t offset = 0, size = 0;
    for (int i = 8; i-- > 0;) offset = offset << 8 | static_cast<uint8_t>(signature[12 + i]);
    for (int i = 8; i-- > 0;) size = size << 8 | static_cast<uint8_t>(signature[20 + i]);
    if (offset > source.size() || source.size() - offset < 32 || size > source.size() - offset - 32)
      return {WalkEnd::kDamaged, "the 7z header lies past the archive's end"};
    if (size == 0 || size > kMaxHeader) return {};
    std::string header(size, '\0');
    if (!ReadExact(source, 32 + offset, header.data(), header.size())) return {};
    for (int level = 0; level < 4; ++level) {
      Cursor in(header);
      const uint8_t kind = in.Byte();
      if (kind == kEncodedHeader) {
        const Streams streams = ReadStreams(in, limit);
        if (!streams.over.empty()) return {WalkEnd::kLimit, streams.over};
        if (streams.folder_count == 1 && streams.first.unpacked > kMaxHeader)
          return {WalkEnd::kLimit, "a 7z header that unpacks to " + std::to_string(streams.first.unpacked >> 20) +
                                       " MiB (over the " + std::to_string(kMaxHeader >> 20) + " MiB limit)"};
        header = Unpack(source, streams, limit);
        continue;
      }
      if (kind != kHeader) return {};
      uint8_t id = in.Byte();
      if (id == kArchiveProperties) {
        for (uint8_t type = in.Byte(); type != kEnd; type = in.Byte()) in.Take(in.Number());
        id = in.Byte();
      }
      while (id == kAdditionalStreams || id == kMainStreams) {
        if (std::string over = ReadStreams(in, limit).over; !over.empty()) return {WalkEnd::kLimit, over};
        if (id == kMainStreams) return {};
        id = in.Byte();
      }
      return {};
    }
  } catch (const Broken&) {
    return {WalkEnd::kDamaged, "the 7z header states more than it holds"};
  } catch (const Unfollowed&) {
  }
  return {};
}

}  // namespace qws::scan
