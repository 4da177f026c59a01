// An object's first bytes as a source of the object's whole size: what lies beyond them reads as
// missing. Lets a parser that reads from a source decide from the bytes recognition already has.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "scanlib/byte_source.h"

namespace qws::scan::formats {

class HeadSource final : public ByteSource {
 public:
  HeadSource(std::string_view head, uint64_t size) : head_(head), size_(std::max<uint64_t>(size, head.size())) {}
  uint64_t size() const override { return size_; }
  size_t Read(uint64_t offset, char* buffer, size_t length) override {
    if (offset >= head_.size()) return 0;
    const size_t count = std::min<size_t>(length, head_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, head_.data() + offset, count);
    return count;
  }

 private:
  std::string_view head_;
  uint64_t size_;
};

}  // namespace qws::scan::formats
