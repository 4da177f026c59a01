/*
 * Finds UPX's pack header in a PE, or its l_info and p_info blocks after an ELF's program headers,
 * checks the stated sizes against the file and kMaxUpxImage, and hands the unpacked image to the
 * visitor as one member. For a PE, WalkUpx settles any early failure before calling Visit, and its
 * read callback decodes the whole image into memory with Unpack and then streams it out through
 * Push. For an ELF, the callback walks the b_info blocks one at a time, copying or decoding each
 * and pushing it before reading the next. Unpack sends methods 2 to 10 to nrv::Decode and method
 * 14 to the LZMA decoder.
 */
#include "scanlib/containers/upx.h"

#include <algorithm>
#include <string>

#include "scanlib/containers/exe_decoders.h"
#include "scanlib/containers/upx_nrv.h"
#include "scanlib/formats/field_reader.h"

namespace qws::scan {
namespace {

using formats::FieldReader;
using formats::Fits;

constexpr std::string_view kMagic = "UPX!";
constexpr size_t kPackHeader = 32;      // the pack header's layout from UPX 3 on (version 10 and later)
constexpr uint64_t kHeaderSpan = 64 * 1024;  // where a PE's pack header is looked for
// Push hands images to the sink in pieces of this size: a 2.5 MiB image goes out as 1 MiB, 1 MiB
// and 0.5 MiB.
constexpr size_t kSinkBlock = 1 << 20;
// Caps how many b_info blocks one ELF member reads.
constexpr size_t kMaxElfBlocks = 65536;

// UPX's method numbers.
enum : uint8_t {
  kNrv2bLe32 = 2, kNrv2b8 = 3, kNrv2bLe16 = 4,
  kNrv2dLe32 = 5, kNrv2d8 = 6, kNrv2dLe16 = 7,
  kNrv2eLe32 = 8, kNrv2e8 = 9, kNrv2eLe16 = 10,
  kLzma = 14,
};

// Methods 2 to 10 come in groups of three: index / 3 picks the variant and index % 3 the width.
// For example, method 6 gives index 4, so 4 / 3 = 1 selects 2D and 4 % 3 = 1 selects 8-bit, which
// matches kNrv2d8.
bool NrvMethod(uint8_t method, nrv::Variant& variant, nrv::BitWidth& width) {
  if (method < kNrv2bLe32 || method > kNrv2eLe16) return false;
  const int index = method - kNrv2bLe32;
  variant = index / 3 == 0 ? nrv::Variant::k2B : index / 3 == 1 ? nrv::Variant::k2D : nrv::Variant::k2E;
  width = index % 3 == 0 ? nrv::BitWidth::kLe32 : index % 3 == 1 ? nrv::BitWidth::k8 : nrv::BitWidth::kLe16;
  return true;
}

// Whole megabytes, rounded down, so 1.5 MiB reads "1 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Unpacks `packed_length` bytes at `offset` into `out` (sized to the stated unpacked size).
// Empty on success, else what broke.
std::string Unpack(ByteSource& source, uint8_t method, uint64_t offset, uint64_t packed_length, std::string& out) {
  nrv::Variant variant;
  nrv::BitWidth width;
  if (NrvMethod(method, variant, width)) {
    // The whole packed range is held in memory; both callers bound packed_length by the image
    // limit first.
    std::string packed(static_cast<size_t>(packed_length), '\0');
    if (!ReadExact(source, offset, packed.data(), packed.size())) return "the packed data is cut off";
    return nrv::Decode(variant, width, packed, out) ? "" : "the packed data is damaged";
  }
  // Callers map any result containing "not supported" to kUnsupported, so this wording must keep
  // that phrase.
  if (method != kLzma) return "UPX method " + std::to_string(method) + " is not supported";
  // Two bytes before the raw LZMA data: (lc + lp) << 3 | pb, then lp << 4 | lc.
  char properties[2];
  if (packed_length < 2 || !ReadExact(source, offset, properties, 2)) return "the packed data is cut off";
  // pb is the low three bits of the first byte, and lp and lc are the high and low nibbles of the
  // second. For lc 3, lp 0 and pb 2, the bytes are 0x1A and 0x03.
  const uint32_t pb = properties[0] & 7, lp = static_cast<uint8_t>(properties[1]) >> 4, lc = properties[1] & 15;
  // The first byte's upper five bits must equal lc + lp; for 0x1A, 0x1A >> 3 = 3 = 3 + 0.
  if ((static_cast<uint8_t>(properties[0]) >> 3) != lc + lp) return "the LZMA properties are invalid";
  // The decoder reads from just past the two property bytes to the end of the packed range; the
  // last argument is the output size, raised to at least 4096.
  const auto decoder = MakeLzmaDecoder(source, offset + 2, offset + packed_length, lc, lp, pb,
                                       static_cast<uint32_t>(std::max<size_t>(out.size(), 4096)));
  size_t done = 0;
  // Pulls until out is full or the decoder yields nothing, so data after the stated size is never
  // decoded.
  while (done < out.size()) {
    const size_t got = decoder->Pull(out.data() + done, out.size() - done);
    if (got == 0) break;
    done += got;
  }
  if (done < out.size()) return decoder->error().empty() ? "the packed data ends early" : decoder->error();
  return "";
}

// Returns kStopped as soon as the sink declines a piece; an empty image sends nothing and counts
// as kOk.
MemberStatus Push(const std::string& image, const BlockSink& sink) {
  for (size_t at = 0; at < image.size(); at += kSinkBlock)
    if (!sink(image.data() + at, std::min(kSinkBlock, image.size() - at))) return MemberStatus::kStopped;
  return MemberStatus::kOk;
}

// Searches backwards, so the last "UPX!" with a full 32-byte header after it wins: in 40 bytes, a
// magic at 20 (20 bytes left) is skipped and one at 5 (35 left) is taken. The at ? ... : npos step
// stops the search after a match at 0, where at - 1 would wrap.
std::optional<size_t> PackHeaderIn(std::string_view bytes) {
  for (size_t at = bytes.rfind(kMagic); at != std::string_view::npos; at = at ? bytes.rfind(kMagic, at - 1) : std::string_view::npos)
    if (bytes.size() - at >= kPackHeader) return at;
  return std::nullopt;
}

// Between the section table and the first section's raw data, as far as `head` goes.
std::pair<uint64_t, uint64_t> HeaderGap(const pe::Image& image) {
  const uint64_t table_end = image.section_table_end;
  // With no section holding raw data, the gap runs to the file's end, still capped at kHeaderSpan
  // past the table.
  uint64_t first_data = image.file_size;
  for (const pe::Section& section : image.sections)
    if (section.raw_size > 0) first_data = std::min<uint64_t>(first_data, section.raw_offset);
  return {table_end, std::min(first_data, table_end + kHeaderSpan)};
}

}  // namespace

bool LooksUpxPacked(const pe::Image& image, std::string_view head) {
  for (const pe::Section& section : image.sections)
    if (section.name.compare(0, 3, "UPX") == 0) return true;
  const auto [from, to] = HeaderGap(image);
  // A gap that starts past the bytes in head cannot be checked, so the answer is no.
  if (from >= head.size()) return false;
  return PackHeaderIn(head.substr(static_cast<size_t>(from), static_cast<size_t>(std::min<uint64_t>(to, head.size()) - from))).has_value();
}

std::optional<WalkResult> WalkUpx(ByteSource& source, const pe::Image& image, MemberVisitor& visitor) {
  const auto [from, to] = HeaderGap(image);
  if (to <= from) return std::nullopt;
  std::string gap(static_cast<size_t>(to - from), '\0');
  // A short read shrinks gap to the bytes actually present.
  gap.resize(source.Read(from, gap.data(), gap.size()));
  const std::optional<size_t> at = PackHeaderIn(gap);
  if (!at) return std::nullopt;
  // PackHeaderIn guarantees 32 bytes from *at, so every field read below lies inside the header.
  FieldReader header(std::string_view(gap).substr(*at, kPackHeader));
  const uint8_t version = header.U8(4), method = header.U8(6);
  const uint64_t unpacked = header.U32(16), packed = header.U32(20);
  // The pack header's offset in the file, not in gap.
  const uint64_t header_offset = from + *at;
  Member member{std::u16string(kUpxMember), unpacked, {}};
  // The packed data begins with the first section that has data after the header.
  std::optional<uint64_t> data;
  // Picks the lowest raw offset among data-holding sections that start at or after the header's
  // end.
  for (const pe::Section& section : image.sections)
    if (section.raw_size > 0 && section.raw_offset >= header_offset + kPackHeader && (!data || section.raw_offset < *data))
      data = section.raw_offset;
  // These checks run before Visit so the member's detail is already set when the visitor sees it;
  // the first matching check wins, and the callback then returns that status without reading
  // anything.
  MemberStatus early = MemberStatus::kOk;
  if (version < 10) {
    member.detail = "UPX's format version " + std::to_string(version) + " is not supported";
    early = MemberStatus::kUnsupported;
  } else if (unpacked == 0 || packed == 0 || !data || !Fits(*data, packed, source.size())) {
    member.detail = "the UPX header's sizes do not fit the file";
    early = MemberStatus::kDamaged;
  } else if (unpacked > kMaxUpxImage) {
    member.detail = "the unpacked image (" + Megabytes(unpacked) + ") is over the UPX limit (" + Megabytes(kMaxUpxImage) + ")";
    early = MemberStatus::kLimit;
  } else if (packed > unpacked + unpacked / 8 + 4096) {
    // No method makes the image that much larger: the packed size is read whole, so it is bounded.
    member.detail = "the UPX header's packed size exceeds what its image can take";
    early = MemberStatus::kDamaged;
  }
  const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
    if (early != MemberStatus::kOk) return early;
    // The whole image is allocated at once; the earlier checks keep it at or below kMaxUpxImage.
    std::string image_bytes(static_cast<size_t>(unpacked), '\0');
    member.detail = Unpack(source, method, *data, packed, image_bytes);
    if (!member.detail.empty())
      return member.detail.find("not supported") != std::string::npos ? MemberStatus::kUnsupported : MemberStatus::kDamaged;
    return Push(image_bytes, sink);
  });
  // kStopped means the visitor ended the walk.
  return WalkResult{go_on ? WalkEnd::kDone : WalkEnd::kStopped, {}};
}

// True for any "UPX!" in the first 1 KiB, wherever it stands; WalkUpx then confirms it with a real
// read.
bool LooksUpxPackedElf(std::string_view head) {
  // l_info's magic stands a few bytes after the program headers, which follow the ELF header.
  return head.substr(0, 1024).find(kMagic) != std::string_view::npos;
}

std::optional<WalkResult> WalkUpx(ByteSource& source, const elf::Image& image, MemberVisitor& visitor) {
  // l_info: checksum, "UPX!", loader size, version, format; then p_info: program id, file size,
  // block size.
  std::string lead(512, '\0');
  // Reads up to 512 bytes starting right after the program headers; a short read shrinks lead.
  lead.resize(source.Read(image.program_headers_end, lead.data(), lead.size()));
  const size_t magic = lead.find(kMagic);
  // l_info begins four bytes before the magic, at its checksum, so a magic closer than that to the
  // start cannot be one.
  if (magic == std::string::npos || magic < 4) return std::nullopt;
  FieldReader info(std::string_view(lead).substr(magic - 4), image.big_endian);
  // Offsets count from l_info's start: l_info takes 12 bytes, so p_info's file size is at 16 and
  // its block size at 20. Fields are read in the ELF's own byte order.
  const uint64_t file_size = info.U32(16), block_size = info.U32(20);
  // ok() turns false when lead was too short to hold these fields.
  if (!info.ok()) return std::nullopt;
  // The first b_info follows p_info, 24 bytes after l_info's start.
  uint64_t offset = image.program_headers_end + magic - 4 + 24;
  Member member{std::u16string(kUpxMember), std::nullopt, {}};
  const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
    // Checked inside the callback, so the detail is set only when the member is actually read.
    if (file_size > kMaxUpxImage || block_size > kMaxUpxImage) {
      member.detail = "the unpacked program (" + Megabytes(std::max(file_size, block_size)) + ") is over the UPX limit (" +
                      Megabytes(kMaxUpxImage) + ")";
      return MemberStatus::kLimit;
    }
    uint64_t total = 0;
    for (size_t blocks = 0; blocks < kMaxElfBlocks; ++blocks) {
      char raw[12];
      // A short read ends the loop, and the return after it settles the status.
      if (!ReadExact(source, offset, raw, sizeof raw)) break;
      FieldReader b(std::string_view(raw, sizeof raw), image.big_endian);
      // A b_info gives the unpacked size, the packed size and, at byte 8, the method; bytes 9 to
      // 11 are not read.
      const uint64_t unpacked = b.U32(0), packed = b.U32(4);
      const uint8_t method = b.U8(8);
      if (unpacked == 0) return MemberStatus::kOk;  // the end mark
      offset += sizeof raw;
      // Each block must fit its stated block size, must not grow when packed, must keep the
      // running total within the file size, and must lie inside the source.
      if (unpacked > block_size || packed > unpacked || total + unpacked > file_size ||
          !Fits(offset, packed, source.size())) {
        member.detail = "a UPX block's sizes do not fit the file";
        return MemberStatus::kDamaged;
      }
      std::string block(static_cast<size_t>(unpacked), '\0');
      // Equal sizes mean the block is stored as is and is copied without decoding.
      if (packed == unpacked) {
        if (!ReadExact(source, offset, block.data(), block.size())) return MemberStatus::kDamaged;
      } else if (member.detail = Unpack(source, method, offset, packed, block); !member.detail.empty()) {
        return member.detail.find("not supported") != std::string::npos ? MemberStatus::kUnsupported : MemberStatus::kDamaged;
      }
      if (Push(block, sink) != MemberStatus::kOk) return MemberStatus::kStopped;
      total += unpacked;
      offset += packed;
      // Reaching the stated file size ends the member even without an end mark.
      if (total == file_size) return MemberStatus::kOk;
    }
    // Without an end mark the blocks ran to the end of the file.
    return total > 0 ? MemberStatus::kOk : MemberStatus::kDamaged;
  });
  return WalkResult{go_on ? WalkEnd::kDone : WalkEnd::kStopped, {}};
}

}  // namespace qws::scan
