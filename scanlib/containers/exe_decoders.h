// Streams decompressed out of a part of a source, for the readers of executables (NSIS's data,
// UPX's LZMA blocks): raw deflate through zlib, raw LZMA through liblzma. Each pulls its input
// block by block and holds no more than its decoder's own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scanlib/byte_source.h"

namespace qws::scan {

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Up to `length` bytes of output; 0 at the stream's end, or when it broke (see `error`).
  virtual size_t Pull(char* out, size_t length) = 0;
  // Empty while the stream is sound; else what broke.
  const std::string& error() const { return error_; }
  // Whether the stream ended of its own (an end mark, or all input used at a clean boundary).
  bool ended() const { return ended_; }

 protected:
  std::string error_;
  bool ended_ = false;
};

// Reads [offset, end) of a source a block at a time.
class RangeInput {
 public:
  RangeInput(ByteSource& source, uint64_t offset, uint64_t end);
  // The next block; empty at the end or when a read failed.
  std::string_view Next();
  bool exhausted() const { return offset_ >= end_; }

 private:
  ByteSource& source_;
  uint64_t offset_, end_;
  std::string block_;
};

// Raw deflate (no zlib header).
std::unique_ptr<StreamDecoder> MakeDeflateDecoder(ByteSource& source, uint64_t offset, uint64_t end);

// Raw LZMA whose five property bytes (lc/lp/pb, dictionary size) stand at `offset`, optionally
// behind the x86 branch filter. A dictionary over `max_dictionary` is refused (error set).
std::unique_ptr<StreamDecoder> MakeLzmaDecoder(ByteSource& source, uint64_t offset, uint64_t end, bool x86_filter,
                                               uint32_t max_dictionary);

// Raw LZMA with the properties given, as UPX stores it.
std::unique_ptr<StreamDecoder> MakeLzmaDecoder(ByteSource& source, uint64_t offset, uint64_t end, uint32_t lc,
                                               uint32_t lp, uint32_t pb, uint32_t dictionary);

// NSIS's own bzip2 form (nsis_bzip2.cpp): standard bzip2 blocks without the stream header,
// block magic, checksums and randomisation.
std::unique_ptr<StreamDecoder> MakeNsisBzip2Decoder(ByteSource& source, uint64_t offset, uint64_t end);

// The bytes as they are.
std::unique_ptr<StreamDecoder> MakeStoredDecoder(ByteSource& source, uint64_t offset, uint64_t end);

}  // namespace qws::scan
