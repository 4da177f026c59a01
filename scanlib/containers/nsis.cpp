#include "scanlib/containers/nsis.h"

#include <algorithm>
#include <string>

#include "base/u16.h"
#include "scanlib/containers/exe_decoders.h"
#include "scanlib/formats/field_reader.h"

namespace qws::scan {
namespace {

using formats::FieldReader;

constexpr size_t kFirstHeader = 28;
constexpr uint32_t kNoCrc = 4;             // the first header's flag for data without a CRC
constexpr uint32_t kCompressedBit = 0x80000000;
constexpr uint64_t kSearchSpan = 64 * 1024;  // how far into the overlay the header may stand
constexpr size_t kBlock = 256 * 1024;
// The script's header is skipped unread by the engine's limits: it is held to a bound of its own.
constexpr uint32_t kMaxScriptHeader = 64u << 20;
// LZMA dictionaries makensis writes reach 64 MB; more is refused rather than allocated.
constexpr uint32_t kMaxDictionary = 128u << 20;

bool IsFirstHeader(std::string_view bytes) {
  FieldReader in(bytes);
  return in.U32(4) == 0xDEADBEEF && in.Bytes(8, 12) == "NullsoftInst" && in.ok() && (in.U32(0) & ~0xFu) == 0;
}

enum class Method { kStored, kDeflate, kLzma, kLzmaX86, kBzip2 };

// The compressor from a compressed stream's first bytes: LZMA's properties (behind the branch
// filter's flag byte when makensis used it), bzip2's block mark in NSIS's own form, else deflate.
// The dictionary sizes LZMA writers use: 2^n or 3 * 2^n, from 4 KiB.
bool IsDictionary(uint32_t size) {
  const uint32_t low = size & (0u - size);
  return size >= (1u << 12) && (size == low || size == 3 * low);
}

Method MethodOf(std::string_view head) {
  FieldReader in(head);
  const uint8_t first = in.U8(0), second = in.U8(1);
  if (first == 0x5D && IsDictionary(in.U32(1))) return Method::kLzma;
  if ((first == 0 || first == 1) && second == 0x5D && IsDictionary(in.U32(2))) return first ? Method::kLzmaX86 : Method::kLzma;
  if (first == 0x31) return Method::kBzip2;
  return Method::kDeflate;
}

std::unique_ptr<StreamDecoder> MakeDecoder(ByteSource& source, Method method, uint64_t offset, uint64_t end) {
  switch (method) {
    case Method::kStored: return MakeStoredDecoder(source, offset, end);
    case Method::kDeflate: return MakeDeflateDecoder(source, offset, end);
    case Method::kLzma: return MakeLzmaDecoder(source, offset, end, false, kMaxDictionary);
    case Method::kLzmaX86: return MakeLzmaDecoder(source, offset + 1, end, true, kMaxDictionary);
    case Method::kBzip2: return MakeNsisBzip2Decoder(source, offset, end);
  }
  return nullptr;
}

std::u16string FileName(uint64_t index) { return u"[NSIS] file " + Utf8ToU16(std::to_string(index)); }

// Hands `length` bytes of `decoder` to the sink, or drops them when `sink` is null.
MemberStatus Pass(StreamDecoder& decoder, uint64_t length, const BlockSink* sink, std::string& buffer, std::string& detail) {
  for (uint64_t done = 0; done < length;) {
    const size_t got = decoder.Pull(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done)));
    if (got == 0) {
      detail = decoder.error().empty() ? "the installer's data ends early" : decoder.error();
      return MemberStatus::kDamaged;
    }
    done += got;
    if (sink && !(*sink)(buffer.data(), got)) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

// Reads a block's 4-byte length from the decoder; nullopt at the stream's clean end.
std::optional<uint32_t> NextLength(StreamDecoder& decoder, bool& damaged) {
  char bytes[4];
  size_t got = 0;
  while (got < 4) {
    const size_t n = decoder.Pull(bytes + got, 4 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 4) return FieldReader(std::string_view(bytes, 4)).U32(0);
  damaged = got != 0 || !decoder.error().empty();
  return std::nullopt;
}

// One compressed stream: a length before each block, the script's header first.
WalkResult WalkSolid(ByteSource& source, Method method, uint64_t offset, uint64_t end, MemberVisitor& visitor) {
  const auto decoder = MakeDecoder(source, method, offset, end);
  std::string buffer(kBlock, '\0'), detail;
  bool damaged = false;
  const std::optional<uint32_t> header = NextLength(*decoder, damaged);
  if (header && *header > kMaxScriptHeader) return {WalkEnd::kDamaged, "the installer's header claims " + std::to_string(*header) + " bytes"};
  if (!header || Pass(*decoder, *header, nullptr, buffer, detail) != MemberStatus::kOk)
    return {WalkEnd::kDamaged, "the installer's header cannot be read" + (decoder->error().empty() ? "" : ": " + decoder->error())};
  for (uint64_t index = 1;; ++index) {
    const std::optional<uint32_t> length = NextLength(*decoder, damaged);
    if (!length) return damaged ? WalkResult{WalkEnd::kDamaged, "the installer's data is damaged"} : WalkResult{};
    Member member{FileName(index), *length, {}};
    MemberStatus status = MemberStatus::kOk;
    bool read = false;
    if (!visitor.Visit(member, [&](const BlockSink& sink) {
          read = true;
          status = Pass(*decoder, *length, &sink, buffer, member.detail);
          return status;
        }))
      return {WalkEnd::kStopped, {}};
    // The stream goes on only past a block read whole.
    if (!read) status = Pass(*decoder, *length, nullptr, buffer, detail);
    if (status != MemberStatus::kOk) return {WalkEnd::kDamaged, "the installer's data breaks off in " + U16ToUtf8(member.name)};
  }
}

// Blocks one after the other, each with its length and each compressed on its own (bit 31 of
// the length) or stored.
WalkResult WalkBlocks(ByteSource& source, uint64_t offset, uint64_t end, MemberVisitor& visitor) {
  std::string buffer(kBlock, '\0');
  for (uint64_t index = 0; offset < end; ++index) {
    char raw[4];
    if (end - offset < 4 || !ReadExact(source, offset, raw, 4)) return {WalkEnd::kDamaged, "a block's length is cut off"};
    const uint32_t stated = FieldReader(std::string_view(raw, 4)).U32(0);
    const bool compressed = stated & kCompressedBit;
    const uint64_t length = stated & ~kCompressedBit;
    offset += 4;
    if (length > end - offset) return {WalkEnd::kDamaged, "a block runs past the installer's data"};
    const uint64_t block_end = offset + length;
    Method method = Method::kStored;
    if (compressed) {
      char lead[8] = {};
      source.Read(offset, lead, static_cast<size_t>(std::min<uint64_t>(sizeof lead, length)));
      method = MethodOf(std::string_view(lead, sizeof lead));
    }
    if (index > 0) {  // the first block is the script's header
      Member member{FileName(index), compressed ? std::nullopt : std::optional<uint64_t>(length), {}};
      const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
        const auto decoder = MakeDecoder(source, method, offset, block_end);
        for (;;) {
          const size_t got = decoder->Pull(buffer.data(), buffer.size());
          if (got == 0) break;
          if (!sink(buffer.data(), got)) return MemberStatus::kStopped;
        }
        if (!decoder->error().empty()) {
          member.detail = decoder->error();
          return MemberStatus::kDamaged;
        }
        return MemberStatus::kOk;
      });
      if (!go_on) return {WalkEnd::kStopped, {}};
    }
    offset = block_end;
  }
  return {};
}

}  // namespace

std::optional<uint64_t> FindNsisHeader(ByteSource& source, uint64_t overlay_offset, uint64_t overlay_end) {
  // One read: the overlay's start, and each 512-byte boundary of the file within the span.
  std::string span(static_cast<size_t>(std::min(overlay_end - std::min(overlay_offset, overlay_end), kSearchSpan)), '\0');
  span.resize(source.Read(overlay_offset, span.data(), span.size()));
  for (uint64_t at = overlay_offset; at - overlay_offset + kFirstHeader <= span.size(); at = (at / 512 + 1) * 512)
    if (IsFirstHeader(std::string_view(span).substr(static_cast<size_t>(at - overlay_offset), kFirstHeader))) return at;
  return std::nullopt;
}

WalkResult WalkNsis(ByteSource& source, uint64_t header_offset, uint64_t overlay_end, MemberVisitor& visitor) {
  char header[kFirstHeader];
  if (!ReadExact(source, header_offset, header, sizeof header)) return {WalkEnd::kDamaged, "the installer's header is cut off"};
  FieldReader in(std::string_view(header, sizeof header));
  const uint32_t flags = in.U32(0);
  const uint64_t total = in.U32(24);  // the first header, the data and its CRC
  const uint64_t data = header_offset + kFirstHeader;
  uint64_t end = header_offset + total - (flags & kNoCrc ? 0 : 4);
  if (total < kFirstHeader + 4 || end > overlay_end || end < data) return {WalkEnd::kDamaged, "the installer's data length is out of bounds"};
  char first[8];
  if (end - data < sizeof first || !ReadExact(source, data, first, sizeof first))
    return {WalkEnd::kDamaged, "the installer's data is cut off"};
  // Solid data is one compressed stream; block data begins with the header block's length, bit
  // 31 set when it is compressed, else the header's own length.
  const Method method = MethodOf(std::string_view(first, sizeof first));
  FieldReader lead(std::string_view(first, sizeof first));
  const uint32_t stated = lead.U32(0);
  const uint64_t length = stated & ~kCompressedBit;
  const bool blocks = method != Method::kLzma && method != Method::kLzmaX86 && length <= end - data - 4 &&
                      (stated & kCompressedBit ? length >= 4 : length == in.U32(20));
  if (blocks) return WalkBlocks(source, data, end, visitor);
  return WalkSolid(source, method, data, end, visitor);
}

}  // namespace qws::scan
