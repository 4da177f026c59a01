// The packed bytes of one ZIP member, handed to its decoder block by block; never past the
// member's stated end, nor past the archive's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "scanlib/byte_source.h"

namespace qws::scan {

class PackedInput {
 public:
  PackedInput(ByteSource& source, uint64_t offset, uint64_t length)
      : source_(source), offset_(offset), left_(length) {}

  // The next block into `block`, empty at the end of the member's bytes; false when the
  // archive ended before them.
  bool Next(std::string_view& block) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, left_));
    if (want == 0) {
      block = {};
      return true;
    }
    buffer_.resize(kBlock);
    if (!ReadExact(source_, offset_, buffer_.data(), want)) return false;
    offset_ += want;
    left_ -= want;
    block = std::string_view(buffer_.data(), want);
    return true;
  }
  uint64_t left() const { return left_; }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  ByteSource& source_;
  uint64_t offset_;
  uint64_t left_;
  std::string buffer_;
};

}  // namespace qws::scan
