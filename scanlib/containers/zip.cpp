// ZIP archives, read through their central directory: stored and deflated members, streamed.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/u16.h"
#include "scanlib/containers/container.h"

namespace qws::scan {
namespace {

constexpr uint32_t kLocalMagic = 0x04034b50;
constexpr uint32_t kCentralMagic = 0x02014b50;
constexpr uint32_t kEndMagic = 0x06054b50;
constexpr size_t kEndRecord = 22;
constexpr size_t kCentralRecord = 46;
constexpr size_t kLocalRecord = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kBlock = 256 * 1024;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kUtf8Flag = 0x0800;

uint16_t U16At(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t U32At(const char* p) { return U16At(p) | static_cast<uint32_t>(U16At(p + 2)) << 16; }

std::u16string NameOf(const std::string& raw, bool utf8) {
  if (utf8) return Utf8ToU16(raw);
  std::u16string name;  // code page 437 is shown as Latin-1 beyond ASCII
  for (char c : raw) name.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return name;
}

struct Entry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
};

MemberStatus ReadStored(ByteSource& source, uint64_t offset, const Entry& entry, const BlockSink& sink) {
  if (entry.compressed_size != entry.size) return MemberStatus::kDamaged;
  std::string block(static_cast<size_t>(std::min<uint64_t>(kBlock, entry.size)), '\0');
  for (uint64_t done = 0; done < entry.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), entry.size - done));
    if (!ReadExact(source, offset + done, block.data(), want)) return MemberStatus::kDamaged;
    done += want;
    if (!sink(block.data(), want)) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

MemberStatus ReadDeflated(ByteSource& source, uint64_t offset, const Entry& entry, const BlockSink& sink) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return MemberStatus::kDamaged;
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  std::string in(kBlock, '\0'), out(kBlock, '\0');
  uint64_t read = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && read < entry.compressed_size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, entry.compressed_size - read));
      if (!ReadExact(source, offset + read, in.data(), want)) return MemberStatus::kDamaged;
      read += want;
      stream.next_in = reinterpret_cast<Bytef*>(in.data());
      stream.avail_in = static_cast<uInt>(want);
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = out.size() - stream.avail_out;
    // Without progress the data ended before the stream did.
    if ((status != Z_OK && status != Z_STREAM_END) ||
        (produced == 0 && status != Z_STREAM_END && stream.avail_in == 0 && read == entry.compressed_size))
      return MemberStatus::kDamaged;
    if (produced && !sink(out.data(), produced)) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

MemberStatus ReadMember(ByteSource& source, const Entry& entry, const BlockSink& sink) {
  if (entry.flags & kEncryptedFlag) return MemberStatus::kEncrypted;
  if (entry.method != 0 && entry.method != 8) return MemberStatus::kUnsupported;
  char local[kLocalRecord];
  if (!ReadExact(source, entry.local_header_offset, local, kLocalRecord) || U32At(local) != kLocalMagic)
    return MemberStatus::kDamaged;
  const uint64_t data_offset =
      entry.local_header_offset + kLocalRecord + U16At(local + 26) + static_cast<uint64_t>(U16At(local + 28));
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset)
    return MemberStatus::kDamaged;
  return entry.method == 0 ? ReadStored(source, data_offset, entry, sink)
                           : ReadDeflated(source, data_offset, entry, sink);
}

class ZipReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "ZIP"; }

  bool Recognises(std::string_view head) const override {
    return head.size() >= 4 && U32At(head.data()) == kLocalMagic;
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    const WalkResult no_directory{WalkEnd::kDamaged, "the archive has no directory"};
    const WalkResult broken_directory{WalkEnd::kDamaged, "the archive's directory cannot be read"};
    const uint64_t size = source.size();
    if (size < kEndRecord) return no_directory;
    const size_t tail_length = static_cast<size_t>(std::min<uint64_t>(size, kEndRecord + kMaxComment));
    std::string tail(tail_length, '\0');
    if (!ReadExact(source, size - tail_length, tail.data(), tail_length)) return broken_directory;
    size_t end = std::string::npos;
    for (size_t i = tail_length - kEndRecord + 1; i-- > 0;) {
      if (U32At(&tail[i]) == kEndMagic) {
        end = i;
        break;
      }
    }
    if (end == std::string::npos) return no_directory;
    const char* record = &tail[end];
    const uint32_t count = U16At(record + 10);
    const uint64_t directory_size = U32At(record + 12);
    const uint64_t directory_offset = U32At(record + 16);
    const uint64_t end_offset = size - tail_length + end;
    if (directory_offset > end_offset || directory_size > end_offset - directory_offset) return broken_directory;

    // The directory is read entry by entry as the walk goes: nothing is held for entries ahead.
    uint64_t offset = directory_offset;
    const uint64_t limit = directory_offset + directory_size;
    char fixed[kCentralRecord];
    for (uint32_t i = 0; i < count; ++i) {
      if (limit - offset < kCentralRecord || !ReadExact(source, offset, fixed, kCentralRecord) ||
          U32At(fixed) != kCentralMagic)
        return broken_directory;
      const size_t name_length = U16At(fixed + 28);
      const uint64_t record_length =
          kCentralRecord + name_length + U16At(fixed + 30) + static_cast<uint64_t>(U16At(fixed + 32));
      if (limit - offset < record_length) return broken_directory;
      std::string raw_name(name_length, '\0');
      if (!ReadExact(source, offset + kCentralRecord, raw_name.data(), name_length)) return broken_directory;
      offset += record_length;
      Entry entry;
      entry.flags = U16At(fixed + 8);
      entry.method = U16At(fixed + 10);
      entry.compressed_size = U32At(fixed + 20);
      entry.size = U32At(fixed + 24);
      entry.local_header_offset = U32At(fixed + 42);
      Member member{NameOf(raw_name, entry.flags & kUtf8Flag), entry.size, {}};
      if (!member.name.empty() && (member.name.back() == u'/' || member.name.back() == u'\\')) continue;
      if (entry.method != 0 && entry.method != 8) member.detail = "compression method " + std::to_string(entry.method);
      if (!visitor.Visit(member, [&](const BlockSink& sink) { return ReadMember(source, entry, sink); }))
        return {WalkEnd::kStopped, {}};
    }
    return {};
  }
};

}  // namespace

const ContainerReader& ZipContainer() {
  static const ZipReader reader;
  return reader;
}

}  // namespace qws::scan
