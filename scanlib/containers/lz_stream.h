// What the LZ77 decoders of our own (Deflate64, implode) share: bits taken least significant
// first from a member's packed bytes, and the output through a sliding window of fixed size,
// handed to the sink each time it fills. A decoder ends its work by throwing LzEnd, which its
// entry point catches: the input ran out or broke, a code was invalid, or the sink said stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanlib/containers/container.h"
#include "scanlib/containers/zip_input.h"

namespace qws::scan {

struct LzEnd {
  MemberStatus status;
  const char* detail;
};

[[noreturn]] inline void LzDamaged(const char* detail) { throw LzEnd{MemberStatus::kDamaged, detail}; }

class BitInput {
 public:
  explicit BitInput(PackedInput& input) : input_(input) {}

  // The next `count` bits (at most 24), the first read in the lowest place.
  uint32_t Bits(int count) {
    while (held_ < count) {
      if (at_ == block_.size()) Refill();
      buffer_ |= static_cast<uint64_t>(static_cast<uint8_t>(block_[at_++])) << held_;
      held_ += 8;
    }
    const uint32_t bits = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
    buffer_ >>= count;
    held_ -= count;
    return bits;
  }
  uint32_t Bit() { return Bits(1); }
  // Drops the bits left of the current byte.
  void AlignToByte() {
    buffer_ >>= held_ % 8;
    held_ -= held_ % 8;
  }

 private:
  void Refill() {
    if (!input_.Next(block_)) LzDamaged("the archive ends inside the member's data");
    if (block_.empty()) LzDamaged("the member's data ends before its stream does");
    at_ = 0;
  }
  PackedInput& input_;
  std::string_view block_;
  size_t at_ = 0;
  uint64_t buffer_ = 0;
  int held_ = 0;
};

template <size_t kWindow>
class SlidingOutput {
 public:
  explicit SlidingOutput(const BlockSink& sink) : sink_(sink), window_(kWindow, '\0') {}

  void Put(char byte) {
    window_[at_++] = byte;
    ++total_;
    if (at_ == kWindow) Flush();
  }
  // Copies `length` bytes from `distance` back; bytes before the start read as zeros when
  // `zeros_before_start`, else such a distance is damage.
  void Copy(uint32_t distance, uint32_t length, bool zeros_before_start = false) {
    if (distance == 0 || distance > kWindow) LzDamaged("a match reaches outside the window");
    if (distance > total_ && !zeros_before_start) LzDamaged("a match reaches before the data's start");
    for (uint32_t i = 0; i < length; ++i) Put(distance > total_ ? '\0' : window_[(at_ + kWindow - distance) % kWindow]);
  }
  void Flush() {
    if (at_ > flushed_ && !sink_(window_.data() + flushed_, at_ - flushed_))
      throw LzEnd{MemberStatus::kStopped, ""};
    flushed_ = at_ == kWindow ? 0 : at_;
    if (at_ == kWindow) at_ = 0;
  }
  uint64_t total() const { return total_; }

 private:
  const BlockSink& sink_;
  std::string window_;
  size_t at_ = 0;
  size_t flushed_ = 0;
  uint64_t total_ = 0;
};

}  // namespace qws::scan
