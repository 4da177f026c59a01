// ZIP's compression methods through Debian's libraries (zlib, libbz2, liblzma, libzstd) and our
// own decoders (Deflate64, implode), each streamed through a buffer of fixed size.
#include "scanlib/containers/zip_methods.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <string_view>

#include "scanlib/containers/deflate64.h"
#include "scanlib/containers/implode.h"

namespace qws::scan {
namespace {

// Each decoder below fills this many output bytes per call before handing them to the sink, so a
// member's memory for output stays fixed however large it unpacks.
constexpr size_t kOutBlock = 64 * 1024;
// liblzma's own state beside the dictionary.
constexpr uint64_t kLzmaMemoryLimit = kZipDictionaryLimit + (1 << 20);
// Used when the packed bytes are all used, the decoder produced nothing more, and its stream has
// not reached its end.
const char kCutShort[] = "the member's data ends before its stream does";
// Used when PackedInput::Next fails, that is, a read stopped before the member's stated packed
// size was reached.
const char kArchiveEnds[] = "the archive ends inside the member's data";

// Whole mebibytes, rounded down: 64 << 20 gives "64 MiB", and one byte less gives "63 MiB".
std::string Mebibytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }
// For example, OverLimit("an LZMA dictionary", 128 << 20) gives "an LZMA dictionary of 128 MiB
// (over the 64 MiB limit)".
std::string OverLimit(const char* what, uint64_t bytes) {
  return what + std::string(" of ") + Mebibytes(bytes) + " (over the " + Mebibytes(kZipDictionaryLimit) + " limit)";
}

// Hands a decoder the member's packed bytes a block at a time.
class Feed {
 public:
  explicit Feed(PackedInput& input) : input_(input) {}
  // Takes the next block once the decoder has used the last; false when the archive broke.
  bool Refill(size_t unused) {
    // A decoder still pointing into the current block must not get a new one, because PackedInput
    // reuses one buffer and Next would overwrite the bytes it has not read yet. Once ended, the
    // empty block stays.
    if (unused || ended_) return true;
    if (!input_.Next(block_)) return false;
    // PackedInput gives an empty block only when the member's packed bytes are exhausted.
    ended_ = block_.empty();
    return true;
  }
  const char* data() const { return block_.data(); }
  size_t size() const { return block_.size(); }
  // The decoder has used every byte and there are no more.
  bool ended() const { return ended_; }

 private:
  PackedInput& input_;
  std::string_view block_;
  bool ended_ = false;
};

MemberStatus Stored(PackedInput& input, uint64_t packed_size, uint64_t size, const BlockSink& sink,
                    std::string& detail) {
  // A stored member's packed and unpacked sizes from the directory must match, since its bytes
  // pass through unchanged.
  if (packed_size != size) {
    detail = "a stored member whose sizes differ";
    return MemberStatus::kDamaged;
  }
  for (std::string_view block;;) {
    if (!input.Next(block)) {
      detail = kArchiveEnds;
      return MemberStatus::kDamaged;
    }
    if (block.empty()) return MemberStatus::kOk;
    // A sink that returns false ends the member as stopped, not damaged.
    if (!sink(block.data(), block.size())) return MemberStatus::kStopped;
  }
}

MemberStatus Deflated(PackedInput& input, const BlockSink& sink, std::string& detail) {
  z_stream stream{};
  // Negative window bits select raw deflate with no zlib header or checksum, which is how ZIP
  // holds it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return MemberStatus::kDamaged;
  // The guard frees zlib's state on every return path, the early ones included.
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  Feed feed(input);
  std::string out(kOutBlock, '\0');
  for (;;) {
    if (!feed.Refill(stream.avail_in)) return detail = kArchiveEnds, MemberStatus::kDamaged;
    // Pointers are reset only for a fresh block; otherwise zlib continues from where its next_in
    // stopped.
    if (stream.avail_in == 0) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(feed.data()));
      stream.avail_in = static_cast<uInt>(feed.size());
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = out.size() - stream.avail_out;
    if (produced && !sink(out.data(), produced)) return MemberStatus::kStopped;
    if (status == Z_STREAM_END) return MemberStatus::kOk;
    // Z_BUF_ERROR only means no progress was possible in this call; whether that is the stream
    // being cut short is decided by the check below.
    if (status != Z_OK && status != Z_BUF_ERROR) return detail = "broken deflate data", MemberStatus::kDamaged;
    // No output, no input left, and no more blocks, yet no stream end: the deflate data stops
    // early.
    if (produced == 0 && stream.avail_in == 0 && feed.ended()) return detail = kCutShort, MemberStatus::kDamaged;
  }
}

MemberStatus Bzip2(PackedInput& input, const BlockSink& sink, std::string& detail) {
  bz_stream stream{};
  // A verbosity of 0 and small of 0 select libbz2's quiet, faster decoder over its low-memory one.
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return MemberStatus::kDamaged;
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&stream};
  Feed feed(input);
  std::string out(kOutBlock, '\0');
  for (;;) {
    if (!feed.Refill(stream.avail_in)) return detail = kArchiveEnds, MemberStatus::kDamaged;
    if (stream.avail_in == 0) {
      stream.next_in = const_cast<char*>(feed.data());
      stream.avail_in = static_cast<unsigned>(feed.size());
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<unsigned>(out.size());
    const int status = BZ2_bzDecompress(&stream);
    const size_t produced = out.size() - stream.avail_out;
    if (produced && !sink(out.data(), produced)) return MemberStatus::kStopped;
    if (status == BZ_STREAM_END) return MemberStatus::kOk;
    if (status != BZ_OK) return detail = "broken bzip2 data", MemberStatus::kDamaged;
    if (produced == 0 && stream.avail_in == 0 && feed.ended()) return detail = kCutShort, MemberStatus::kDamaged;
  }
}

// Runs an xz or .lzma decoder that `stream` holds, after `prefix` (bytes to feed first).
MemberStatus Lzma(lzma_stream& stream, Feed& feed, std::string_view prefix, const BlockSink& sink,
                  std::string& detail) {
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&stream};
  std::string out(kOutBlock, '\0');
  // While prefix bytes remain, the feed is not consulted, since next_in points into `prefix` and
  // not into a feed block.
  bool prefix_given = prefix.empty();
  stream.next_in = reinterpret_cast<const uint8_t*>(prefix.data());
  stream.avail_in = prefix.size();
  for (;;) {
    if (prefix_given) {
      if (!feed.Refill(stream.avail_in)) return detail = kArchiveEnds, MemberStatus::kDamaged;
      if (stream.avail_in == 0) {
        stream.next_in = reinterpret_cast<const uint8_t*>(feed.data());
        stream.avail_in = feed.size();
      }
    }
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    // LZMA_FINISH is passed only after every prefix byte was given and the feed has ended, telling
    // liblzma no more input will come.
    const lzma_ret status = lzma_code(&stream, prefix_given && feed.ended() ? LZMA_FINISH : LZMA_RUN);
    // The prefix counts as given once liblzma has taken all of it; the next pass then starts on
    // feed blocks.
    prefix_given = prefix_given || stream.avail_in == 0;
    const size_t produced = out.size() - stream.avail_out;
    if (produced && !sink(out.data(), produced)) return MemberStatus::kStopped;
    if (status == LZMA_STREAM_END) return MemberStatus::kOk;
    if (status == LZMA_MEMLIMIT_ERROR) {
      detail = "a dictionary over the " + Mebibytes(kZipDictionaryLimit) + " limit";
      return MemberStatus::kLimit;
    }
    // With the input finished and no progress possible, liblzma answers LZMA_BUF_ERROR: the stream
    // ended early.
    if (status == LZMA_BUF_ERROR) return detail = kCutShort, MemberStatus::kDamaged;
    if (status != LZMA_OK) return detail = "broken LZMA data", MemberStatus::kDamaged;
  }
}

// PKWARE's LZMA: a version, the length of the properties (5), the properties, raw LZMA data,
// ended by an end mark when flag bit 1 is set or else by the unpacked size. liblzma's .lzma
// decoder reads the same properties followed by that size.
MemberStatus ZipLzma(PackedInput& input, uint16_t flags, uint64_t size, const BlockSink& sink, std::string& detail) {
  Feed feed(input);
  std::string header;
  // Whole blocks are taken until the 9 fixed bytes are in hand: 2 of version, 2 of properties
  // length, 5 of properties. The header may also hold packed data beyond them.
  while (header.size() < 9) {
    if (!feed.Refill(0)) return detail = kArchiveEnds, MemberStatus::kDamaged;
    if (feed.ended()) return detail = "the LZMA header is cut short", MemberStatus::kDamaged;
    header.append(feed.data(), feed.size());
  }
  // The properties length is little-endian, so it must read 5 then 0.
  if (header[2] != 5 || header[3] != 0) return detail = "LZMA properties of an unknown size", MemberStatus::kDamaged;
  const uint8_t* props = reinterpret_cast<const uint8_t*>(header.data() + 4);
  // The first properties byte holds lc, lp and pb; the next four are the little-endian dictionary
  // size. Bytes 00 00 00 04 give 0x04000000, 64 MiB, at the limit and accepted; 00 00 00 08 give
  // 128 MiB and end the member as over the limit.
  const uint64_t dictionary = props[1] | props[2] << 8 | props[3] << 16 | static_cast<uint64_t>(props[4]) << 24;
  if (dictionary > kZipDictionaryLimit) {
    detail = OverLimit("an LZMA dictionary", dictionary);
    return MemberStatus::kLimit;
  }
  // The properties and the size as .lzma states them, then the rest of what was read.
  std::string prefix(header, 4, 5);
  // Flag bit 1 means the data ends with an end mark, so .lzma's "size unknown" of all ones bits is
  // given in place of the directory size.
  const uint64_t stated = flags & 0x0002 ? UINT64_MAX : size;
  for (int i = 0; i < 8; ++i) prefix.push_back(static_cast<char>(stated >> (8 * i)));
  // The bytes read past the 9-byte header are packed data, appended so that nothing already taken
  // from the feed is lost.
  prefix.append(header, 9, std::string::npos);
  lzma_stream stream = LZMA_STREAM_INIT;
  // liblzma's .lzma decoder reads the rebuilt 13-byte header and refuses to exceed the memory
  // limit.
  if (lzma_alone_decoder(&stream, kLzmaMemoryLimit) != LZMA_OK) return MemberStatus::kDamaged;
  return Lzma(stream, feed, prefix, sink, detail);
}

MemberStatus Xz(PackedInput& input, const BlockSink& sink, std::string& detail) {
  Feed feed(input);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kLzmaMemoryLimit, 0) != LZMA_OK) return MemberStatus::kDamaged;
  return Lzma(stream, feed, {}, sink, detail);
}

MemberStatus Zstd(PackedInput& input, const BlockSink& sink, std::string& detail) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  if (!stream) return MemberStatus::kDamaged;
  struct End {
    ZSTD_DStream* s;
    ~End() { ZSTD_freeDStream(s); }
  } end{stream};
  int window_log = 0;
  while ((uint64_t{1} << (window_log + 1)) <= kZipDictionaryLimit) ++window_log;
  // Frames declaring a larger window then fail with windowTooLarge, reported below as over the
  // limit.
  ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, window_log);
  Feed feed(input);
  std::string out(kOutBlock, '\0');
  ZSTD_inBuffer in{nullptr, 0, 0};
  // Starts non-zero so that a member with no frame at all is not taken as complete: an empty
  // member ends as cut short.
  size_t status = 1;  // 0 once a frame ended
  for (;;) {
    if (!feed.Refill(in.size - in.pos)) return detail = kArchiveEnds, MemberStatus::kDamaged;
    // A fresh block is set only once the previous one was fully consumed.
    if (in.pos == in.size) in = {feed.data(), feed.size(), 0};
    // Success needs all input used and the last frame finished, so several frames one after
    // another decode as one member.
    if (feed.ended() && in.pos == in.size && status == 0) return MemberStatus::kOk;
    ZSTD_outBuffer outb{out.data(), out.size(), 0};
    status = ZSTD_decompressStream(stream, &outb, &in);
    if (ZSTD_isError(status)) {
      if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) {
        detail = "a zstd window over the " + Mebibytes(kZipDictionaryLimit) + " limit";
        return MemberStatus::kLimit;
      }
      detail = std::string("broken zstd data: ") + ZSTD_getErrorName(status);
      return MemberStatus::kDamaged;
    }
    if (outb.pos && !sink(out.data(), outb.pos)) return MemberStatus::kStopped;
    // Nothing produced, no input left and a frame still open: the zstd data stops early.
    if (outb.pos == 0 && in.pos == in.size && feed.ended() && status != 0) return detail = kCutShort, MemberStatus::kDamaged;
  }
}

struct MethodName {
  uint16_t method;
  const char* name;
};
// Names only for details; several numbers share one name, as 2 to 5 do with "reduce".
constexpr MethodName kMethodNames[] = {
    {0, "stored"},      {1, "shrink"},          {2, "reduce"},         {3, "reduce"},
    {4, "reduce"},      {5, "reduce"},          {6, "implode"},        {7, "tokenize"},
    {8, "deflate"},     {9, "Deflate64"},       {10, "PKWARE DCL implode"}, {12, "bzip2"},
    {14, "LZMA"},       {16, "IBM z/OS CMPSC"}, {18, "IBM TERSE"},     {19, "IBM LZ77"},
    {20, "zstd (old number)"}, {93, "zstd"},    {94, "MP3"},           {95, "xz"},
    {96, "JPEG"},       {97, "WavPack"},        {98, "PPMd"},          {99, "AES"},
};

}  // namespace

// The zip reader uses this to mark members unsupported before reading them, so it must list
// exactly the methods DecodeZipMember's switch decodes.
bool ZipMethodDecoded(uint16_t method) {
  switch (method) {
    case 0: case 6: case 8: case 9: case 12: case 14: case 93: case 95: return true;
    default: return false;
  }
}

// A method missing from the table gets its number alone: 42 gives "method 42".
std::string ZipMethodName(uint16_t method) {
  std::string text = "method " + std::to_string(method);
  for (const MethodName& known : kMethodNames)
    if (known.method == method) return text + " (" + known.name + ")";
  return text;
}

// Only implode and LZMA use the flags and unpacked size; the stored method checks both sizes; the
// other decoders rely on their stream's own end.
MemberStatus DecodeZipMember(uint16_t method, uint16_t flags, uint64_t packed_size, uint64_t size,
                             PackedInput& input, const BlockSink& sink, std::string& detail) {
  switch (method) {
    case 0: return Stored(input, packed_size, size, sink, detail);
    case 6: return Explode(input, flags, size, sink, detail);
    case 8: return Deflated(input, sink, detail);
    case 9: return InflateDeflate64(input, sink, detail);
    case 12: return Bzip2(input, sink, detail);
    case 14: return ZipLzma(input, flags, size, sink, detail);
    case 93: return Zstd(input, sink, detail);
    case 95: return Xz(input, sink, detail);
    default:
      // The detail is set here, as the reader's own check does, for a method the switch lacks.
      detail = ZipMethodName(method);
      return MemberStatus::kUnsupported;
  }
}

}  // namespace qws::scan
