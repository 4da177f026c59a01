// The formats libarchive reads: archives (7z, RAR 4 and 5, tar, cpio, ar, ISO 9660, LHA, XAR)
// and single-stream compressed files (gzip, bzip2, xz, lzma, zstd, compress). libarchive reads from our ByteSource through its callbacks, never from a
// path, and each reader switches on its own format only.
#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

#include "base/u16.h"
#include "scanlib/allocation_cap.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/seven_zip_coders.h"

namespace qws::scan {
namespace {

constexpr size_t kBlock = 64 * 1024;

bool StartsWith(std::string_view head, std::string_view mark, size_t at = 0) {
  return head.size() >= at + mark.size() && head.compare(at, mark.size(), mark) == 0;
}

uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// tar: "ustar" at 257 and a header whose checksum holds.
bool IsTar(std::string_view head) {
  if (head.size() < 512 || !StartsWith(head, "ustar", 257)) return false;
  uint32_t sum = 0, stated = 0;
  for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<uint8_t>(head[i]);
  size_t i = 148;
  while (i < 156 && head[i] == ' ') ++i;
  for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i) stated = stated * 8 + (head[i] - '0');
  return sum == stated;
}

// cpio: the portable and new ASCII headers, and the old binary one in either byte order with a
// name length that fits the header.
bool IsCpio(std::string_view head) {
  if (StartsWith(head, "070707") || StartsWith(head, "070701") || StartsWith(head, "070702")) return true;
  if (head.size() < 26) return false;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(head[i]); };
  const bool little = b(0) == 0xC7 && b(1) == 0x71, big = b(0) == 0x71 && b(1) == 0xC7;
  if (!little && !big) return false;
  const uint32_t name_length = little ? b(20) | b(21) << 8 : b(21) | b(20) << 8;
  return name_length > 0 && name_length <= 4096 && (26 + name_length > head.size() || head[26 + name_length - 1] == '\0');
}

// libarchive's cpio reader reads a member's name whole into memory, at whatever length the
// header claims (up to 4 GB), and skips anything between members to the next thing that looks
// like a header. So the headers are walked first, up to the trailer: a name longer than any path
// or than the archive, data past its end, or bytes where a header should be make the archive
// damaged before libarchive allocates for it. (The raw bytes of a damaged cpio are still scanned as the file.)
constexpr uint64_t kMaxCpioName = 64 * 1024;

uint64_t Digits(const char* text, size_t count, int base) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= base) return UINT64_MAX;
    value = value * base + digit;
  }
  return value;
}

// Empty when the headers hold; else what does not.
std::string CpioHeadersHold(ByteSource& source) {
  const uint64_t size = source.size();
  char header[110];
  for (uint64_t offset = 0; offset < size;) {
    const size_t got = source.Read(offset, header, static_cast<size_t>(std::min<uint64_t>(sizeof header, size - offset)));
    const std::string_view magic(header, got < 6 ? 0 : 6);
    const auto b = [&](size_t i) { return static_cast<uint8_t>(header[i]); };
    uint64_t header_size = 0, name = 0, data = 0, align = 1;
    if (magic == "070707" && got >= 76) {
      header_size = 76, name = Digits(header + 59, 6, 8), data = Digits(header + 65, 11, 8);
    } else if ((magic == "070701" || magic == "070702") && got >= 110) {
      header_size = 110, name = Digits(header + 94, 8, 16), data = Digits(header + 54, 8, 16), align = 4;
    } else if (got >= 26 && ((b(0) == 0xC7 && b(1) == 0x71) || (b(0) == 0x71 && b(1) == 0xC7))) {
      const bool little = b(0) == 0xC7;
      const auto u16 = [&](size_t i) -> uint64_t { return little ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1); };
      header_size = 26, name = u16(20), data = u16(22) << 16 | u16(24), align = 2;
    } else {
      return "no member header at byte " + std::to_string(offset);
    }
    if (name == 0 || name > kMaxCpioName || header_size + name > size - offset)
      return "a member's name length (" + std::to_string(name) + ") is out of bounds";
    static constexpr std::string_view kTrailer("TRAILER!!!", 11);  // with its NUL
    char stored[11];
    if (name == kTrailer.size() && source.Read(offset + header_size, stored, sizeof stored) == sizeof stored &&
        std::string_view(stored, sizeof stored) == kTrailer)
      return {};
    const auto aligned = [&](uint64_t n) { return (n + align - 1) / align * align; };
    const uint64_t data_offset = aligned(offset + header_size + name);
    if (data > size || data_offset + data > size) return "a member's data runs past the end";
    offset = aligned(data_offset + data);
  }
  return {};
}

bool IsLha(std::string_view head) {
  return head.size() >= 22 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
         head[6] == '-' && static_cast<uint8_t>(head[20]) <= 3;  // the header level
}

// lzma's old format has no mark: the usual properties, a power-of-two dictionary, and the first
// byte of range-coded data, which is always 0.
bool IsLzma(std::string_view head) {
  if (head.size() < 14 || (head[0] != '\x5D' && head[0] != '\x5E') || head[13] != 0) return false;
  const uint32_t dictionary = Le32(head, 1);
  return dictionary >= (1u << 12) && dictionary <= (1u << 27) && (dictionary & (dictionary - 1)) == 0;
}

bool IsCompress(std::string_view head) {
  return StartsWith(head, "\x1F\x9D") && head.size() > 2 && (head[2] & 0x60) == 0 && (head[2] & 0x1F) >= 9 &&
         (head[2] & 0x1F) <= 16;
}

// libarchive hands liblzma no memory limit: a stream's header alone decides what its decoder
// allocates (up to 4 GiB for xz's dictionary). So the dictionaries that .lzma, xz and 7z files
// declare are read first, and a file whose decoder would take more than this is refused.
constexpr uint64_t kDecoderMemory = 64ull << 20;
// liblzma's own state beside the dictionary; the index of an xz file.
constexpr uint64_t kLzmaOverhead = 1 << 20;
constexpr uint64_t kXzIndexMemory = 16ull << 20;

std::string OverMemory(const char* what, uint64_t bytes) {
  return what + std::string(" needs ") + std::to_string(bytes >> 20) + " MiB (over the " +
         std::to_string(kDecoderMemory >> 20) + " MiB limit)";
}

WalkResult LzmaMemory(ByteSource& source) {
  char header[5];
  if (!ReadExact(source, 0, header, sizeof header)) return {};
  const uint32_t dictionary = Le32(std::string_view(header, sizeof header), 1);
  if (dictionary > kDecoderMemory) return {WalkEnd::kLimit, OverMemory("the lzma stream's dictionary", dictionary)};
  return {};
}

// Every block of every stream, found through the streams' indexes (read by liblzma from the
// end), and the memory its filters' decoder needs from its block header.
std::string XzBlocksMemory(ByteSource& source) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  if (lzma_file_info_decoder(&stream, &index, kXzIndexMemory, source.size()) != LZMA_OK) return {};
  std::string block(kBlock, '\0');
  uint64_t position = 0;
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK || status == LZMA_SEEK_NEEDED) {
    if (status == LZMA_SEEK_NEEDED) {
      position = stream.seek_pos;
      stream.avail_in = 0;
    }
    if (stream.avail_in == 0) {
      const size_t got = position < source.size() ? source.Read(position, block.data(), block.size()) : 0;
      position += got;
      stream.next_in = reinterpret_cast<const uint8_t*>(block.data());
      stream.avail_in = got;
    }
    status = lzma_code(&stream, stream.avail_in ? LZMA_RUN : LZMA_FINISH);
  }
  std::string over;
  if (status == LZMA_MEMLIMIT_ERROR) over = OverMemory("the xz file's index", lzma_memusage(&stream));
  lzma_end(&stream);
  // Anything else broken is libarchive's to report as it reads.
  if (status != LZMA_STREAM_END || !index) return over;
  lzma_index_iter iter;
  lzma_index_iter_init(&iter, index);
  while (over.empty() && !lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
    uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    const uint64_t at = iter.block.compressed_file_offset;
    if (!ReadExact(source, at, reinterpret_cast<char*>(header), 1) || header[0] == 0) break;
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block options{};
    options.version = 1;
    options.check = iter.stream.flags->check;
    options.filters = filters;
    options.header_size = lzma_block_header_size_decode(header[0]);
    if (!ReadExact(source, at, reinterpret_cast<char*>(header), options.header_size) ||
        lzma_block_header_decode(&options, nullptr, header) != LZMA_OK)
      break;
    const uint64_t needed = lzma_raw_decoder_memusage(filters);
    for (lzma_filter* filter = filters; filter->id != LZMA_VLI_UNKNOWN; ++filter) free(filter->options);
    if (needed > kDecoderMemory + kLzmaOverhead) over = OverMemory("an xz block's decoder", needed);
  }
  lzma_index_end(index, nullptr);
  return over;
}

WalkResult XzMemory(ByteSource& source) {
  std::string over = XzBlocksMemory(source);
  if (over.empty()) return {};
  return {WalkEnd::kLimit, std::move(over)};
}

WalkResult SevenZipMemory(ByteSource& source) { return SevenZipCoderMemory(source, kDecoderMemory); }

using Enable = int (*)(struct archive*);


struct Format {
  std::string_view name;
  bool (*recognises)(std::string_view head);
  std::array<Enable, 2> formats;  // archive formats (unused places nullptr)
  Enable filter;                  // the compression of a single-stream file, or nullptr
  // What a single-stream file's name ends with, and what its member's name ends with instead.
  std::array<std::pair<std::u16string_view, std::u16string_view>, 3> suffixes;
  // A check of the whole container before libarchive reads it: empty, or why it is damaged.
  std::string (*precheck)(ByteSource& source) = nullptr;
  // The same for the memory its decoders would take: kDone, or why it is refused.
  WalkResult (*memory_check)(ByteSource& source) = nullptr;
};

// Reads through our source: a block at a time, seeking where the format needs it.
class Input {
 public:
  explicit Input(ByteSource& source) : source_(source), block_(kBlock, '\0') {}

  static la_ssize_t Read(struct archive* archive, void* self, const void** buffer) {
    Input& in = *static_cast<Input*>(self);
    const size_t got = in.source_.Read(in.offset_, in.block_.data(), in.block_.size());
    if (got == 0 && in.offset_ < in.source_.size()) {
      archive_set_error(archive, EIO, "a read failed");
      return -1;
    }
    in.offset_ += got;
    *buffer = in.block_.data();
    return static_cast<la_ssize_t>(got);
  }
  static la_int64_t Skip(struct archive*, void* self, la_int64_t request) {
    Input& in = *static_cast<Input*>(self);
    const uint64_t step = std::min<uint64_t>(request < 0 ? 0 : request, in.source_.size() - std::min(in.offset_, in.source_.size()));
    in.offset_ += step;
    return static_cast<la_int64_t>(step);
  }
  static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence) {
    Input& in = *static_cast<Input*>(self);
    const int64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(in.offset_)
                                            : static_cast<int64_t>(in.source_.size());
    const int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > in.source_.size()) return ARCHIVE_FATAL;
    in.offset_ = static_cast<uint64_t>(target);
    return target;
  }

 private:
  ByteSource& source_;
  std::string block_;
  uint64_t offset_ = 0;
};

struct ArchiveFree {
  void operator()(struct archive* archive) const { archive_read_free(archive); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

std::u16string EntryName(struct archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return Utf8ToU16(utf8);
  std::u16string name;  // a name in an unknown code page is shown as Latin-1
  if (const char* raw = archive_entry_pathname(entry))
    for (const char* c = raw; *c; ++c) name.push_back(static_cast<char16_t>(static_cast<uint8_t>(*c)));
  return name;
}

// libarchive's message, sorted into our reasons.
MemberStatus StatusOf(struct archive* archive, std::string& detail) {
  const char* message = archive_error_string(archive);
  detail = message ? message : "the data cannot be read";
  std::string lower = detail;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("encrypt") != std::string::npos || lower.find("passphrase") != std::string::npos)
    return MemberStatus::kEncrypted;
  if (lower.find("unsupported") != std::string::npos || lower.find("not supported") != std::string::npos)
    return MemberStatus::kUnsupported;
  return MemberStatus::kDamaged;
}

// Why a call into libarchive failed: the allocation bound, when it refused one, or its message.
MemberStatus FailureOf(struct archive* archive, std::string& detail) {
  if (const size_t refused = TakeRefusedAllocation()) {
    detail = "an allocation of " + std::to_string(refused >> 20) + " MiB (over the " +
             std::to_string(kLibraryAllocationLimitMiB) + " MiB limit)";
    return MemberStatus::kLimit;
  }
  return StatusOf(archive, detail);
}

MemberStatus ReadData(struct archive* archive, std::string& detail, const BlockSink& sink) {
  static const std::string zeros(kBlock, '\0');
  int64_t position = 0;
  for (;;) {
    const void* data = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    int status;
    {
      const LibraryAllocationCap cap;
      status = archive_read_data_block(archive, &data, &length, &offset);
    }
    if (status == ARCHIVE_EOF) return MemberStatus::kOk;
    if (status < ARCHIVE_WARN) return FailureOf(archive, detail);
    // A sparse file's holes read as zeros.
    while (position < offset) {
      const size_t hole = static_cast<size_t>(std::min<int64_t>(offset - position, kBlock));
      if (!sink(zeros.data(), hole)) return MemberStatus::kStopped;
      position += hole;
    }
    if (length && !sink(static_cast<const char*>(data), length)) return MemberStatus::kStopped;
    position += static_cast<int64_t>(length);
  }
}

class LibarchiveReader final : public ContainerReader {
 public:
  explicit LibarchiveReader(const Format& format) : format_(format) {}
  std::string_view name() const override { return format_.name; }
  bool Recognises(std::string_view head) const override { return format_.recognises(head); }

  WalkResult Walk(ByteSource& source, std::u16string_view object_name, MemberVisitor& visitor) const override {
    ArchivePtr archive(archive_read_new());
    if (!archive) return {WalkEnd::kUnsupported, "libarchive could not start"};
    // A WARN here would mean an outside program doing the work: never.
    bool enabled = true;
    for (Enable enable : format_.formats)
      if (enable) enabled &= enable(archive.get()) == ARCHIVE_OK;
    if (format_.filter) {
      // Its content comes out as the one member it is, and the engine recognises a tar in it as
      // any other container. (libarchive's own tar reader would take a stream that begins with
      // 512 zero bytes for an empty tar and leave the rest unread.)
      enabled &= format_.filter(archive.get()) == ARCHIVE_OK;
      enabled &= archive_read_support_format_raw(archive.get()) == ARCHIVE_OK;
    }
    if (!enabled) return {WalkEnd::kUnsupported, std::string(format_.name) + " is not built in"};
    if (format_.precheck)
      if (std::string broken = format_.precheck(source); !broken.empty()) return {WalkEnd::kDamaged, broken};
    if (format_.memory_check)
      if (WalkResult refused = format_.memory_check(source); refused.end != WalkEnd::kDone) return refused;
    Input input(source);
    archive_read_set_callback_data(archive.get(), &input);
    archive_read_set_read_callback(archive.get(), Input::Read);
    archive_read_set_skip_callback(archive.get(), Input::Skip);
    archive_read_set_seek_callback(archive.get(), Input::Seek);
    TakeRefusedAllocation();  // none of an earlier container's
    int opened;
    {
      const LibraryAllocationCap cap;
      opened = archive_read_open1(archive.get());
    }
    if (opened != ARCHIVE_OK) return Broken(archive.get());

    for (;;) {
      struct archive_entry* entry = nullptr;
      int status;
      {
        const LibraryAllocationCap cap;
        status = archive_read_next_header(archive.get(), &entry);
      }
      if (status == ARCHIVE_EOF) return {};
      if (status < ARCHIVE_WARN) return Broken(archive.get());
      // Files only; a format without file types (ar) leaves the type 0.
      if (const auto type = archive_entry_filetype(entry); type != AE_IFREG && type != 0) continue;
      Member member;
      const bool raw = (archive_format(archive.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
      member.name = raw ? StreamMemberName(object_name) : EntryName(entry);
      if (archive_entry_size_is_set(entry) && !raw)
        member.size = static_cast<uint64_t>(archive_entry_size(entry));
      const bool encrypted = archive_entry_is_data_encrypted(entry) > 0;
      const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
        return encrypted ? MemberStatus::kEncrypted : ReadData(archive.get(), member.detail, sink);
      });
      if (!go_on) return {WalkEnd::kStopped, {}};
      // After a fatal error in a member's data, the next header reads as that error.
    }
  }

 private:
  static WalkResult Broken(struct archive* archive) {
    std::string detail;
    switch (FailureOf(archive, detail)) {
      case MemberStatus::kEncrypted: return {WalkEnd::kEncrypted, detail};
      case MemberStatus::kUnsupported: return {WalkEnd::kUnsupported, detail};
      case MemberStatus::kLimit: return {WalkEnd::kLimit, detail};
      default: return {WalkEnd::kDamaged, detail};
    }
  }

  // The one member of a single-stream compressed file: the file's name without its suffix
  // ("a.txt.gz" holds "a.txt", "a.tgz" "a.tar").
  std::u16string StreamMemberName(std::u16string_view object_name) const {
    for (const auto& [suffix, replacement] : format_.suffixes) {
      if (suffix.empty() || object_name.size() <= suffix.size()) continue;
      std::u16string tail(object_name.substr(object_name.size() - suffix.size()));
      std::transform(tail.begin(), tail.end(), tail.begin(), [](char16_t c) { return c < 128 ? std::tolower(c) : c; });
      if (tail == suffix) return std::u16string(object_name.substr(0, object_name.size() - suffix.size())) + std::u16string(replacement);
    }
    return object_name.empty() ? u"data" : std::u16string(object_name);
  }

  const Format& format_;
};

// The readers, one per format: the surest marks first.
const Format kSevenZip{"7z", [](std::string_view h) { return StartsWith(h, "7z\xBC\xAF\x27\x1C"); },
                       {archive_read_support_format_7zip, nullptr}, nullptr, {}, nullptr, SevenZipMemory};
const Format kRar{"RAR", [](std::string_view h) { return StartsWith(h, "Rar!\x1A\x07"); },
                  {archive_read_support_format_rar, archive_read_support_format_rar5}, nullptr, {}};
const Format kXar{"XAR", [](std::string_view h) { return StartsWith(h, "xar!"); },
                  {archive_read_support_format_xar, nullptr}, nullptr, {}};
const Format kIso9660{"ISO 9660", [](std::string_view h) { return StartsWith(h, "CD001", 32769); },
                      {archive_read_support_format_iso9660, nullptr}, nullptr, {}};
const Format kGzip{"gzip", [](std::string_view h) { return StartsWith(h, "\x1F\x8B\x08"); },
                   {}, archive_read_support_filter_gzip, {{{u".gz", u""}, {u".tgz", u".tar"}, {u".z", u""}}}};
const Format kBzip2{"bzip2",
                    [](std::string_view h) {
                      return StartsWith(h, "BZh") && h.size() >= 10 && h[3] >= '1' && h[3] <= '9' &&
                             (h.compare(4, 6, "1AY&SY") == 0 || h.compare(4, 6, "\x17\x72\x45\x38\x50\x90") == 0);
                    },
                    {}, archive_read_support_filter_bzip2, {{{u".bz2", u""}, {u".tbz2", u".tar"}, {u".tbz", u".tar"}}}};
const Format kXz{"xz", [](std::string_view h) { return StartsWith(h, std::string_view("\xFD" "7zXZ\0", 6)); },
                 {}, archive_read_support_filter_xz, {{{u".xz", u""}, {u".txz", u".tar"}, {}}}, nullptr, XzMemory};
const Format kZstd{"zstd", [](std::string_view h) { return StartsWith(h, "\x28\xB5\x2F\xFD"); },
                   {}, archive_read_support_filter_zstd, {{{u".zst", u""}, {u".tzst", u".tar"}, {}}}};
const Format kCompress{"compress", IsCompress, {}, archive_read_support_filter_compress,
                       {{{u".z", u""}, {u".taz", u".tar"}, {}}}};
const Format kLha{"LHA", IsLha, {archive_read_support_format_lha, nullptr}, nullptr, {}};
const Format kTar{"tar", IsTar, {archive_read_support_format_tar, nullptr}, nullptr, {}};
const Format kCpio{"cpio", IsCpio, {archive_read_support_format_cpio, nullptr}, nullptr, {}, CpioHeadersHold};
const Format kAr{"ar", [](std::string_view h) { return StartsWith(h, "!<arch>\n"); },
                 {archive_read_support_format_ar, nullptr}, nullptr, {}};
const Format kLzma{"lzma", IsLzma, {}, archive_read_support_filter_lzma, {{{u".lzma", u""}, {u".tlz", u".tar"}, {}}},
                   nullptr, LzmaMemory};

}  // namespace

#define QWS_LIBARCHIVE_READER(function, format)   \
  const ContainerReader& function() {              \
    static const LibarchiveReader reader(format);  \
    return reader;                                 \
  }
QWS_LIBARCHIVE_READER(SevenZipContainer, kSevenZip)
QWS_LIBARCHIVE_READER(RarContainer, kRar)
QWS_LIBARCHIVE_READER(XarContainer, kXar)
QWS_LIBARCHIVE_READER(Iso9660Container, kIso9660)
QWS_LIBARCHIVE_READER(GzipContainer, kGzip)
QWS_LIBARCHIVE_READER(Bzip2Container, kBzip2)
QWS_LIBARCHIVE_READER(XzContainer, kXz)
QWS_LIBARCHIVE_READER(ZstdContainer, kZstd)
QWS_LIBARCHIVE_READER(CompressContainer, kCompress)
QWS_LIBARCHIVE_READER(LhaContainer, kLha)
QWS_LIBARCHIVE_READER(TarContainer, kTar)
QWS_LIBARCHIVE_READER(CpioContainer, kCpio)
QWS_LIBARCHIVE_READER(ArContainer, kAr)
QWS_LIBARCHIVE_READER(LzmaContainer, kLzma)
#undef QWS_LIBARCHIVE_READER

}  // namespace qws::scan
