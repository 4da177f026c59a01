#include "scanlib/containers/upx_nrv.h"

#include <cstdint>

namespace qws::scan::nrv {
namespace {

// The gamma code of an offset's high part that marks the stream's end: ((g - 3) << 8) + 0xFF
// is 0xFFFFFFFF. Any larger value is damage.
constexpr uint64_t kEndGamma = 0x1000002;

class Stream {
 public:
  Stream(std::string_view in, BitWidth width, std::string& out)
      : in_(in), bytes_(width == BitWidth::k8 ? 1 : width == BitWidth::kLe16 ? 2 : 4), out_(out) {}

  bool failed() const { return failed_; }
  size_t written() const { return written_; }

  // The next bit, taken from the top of a little-endian word of 8, 16 or 32 bits.
  uint32_t Bit() {
    if (count_ == 0) {
      if (in_.size() - pos_ < bytes_) return Fail();
      buffer_ = 0;
      for (size_t i = 0; i < bytes_; ++i) buffer_ |= uint32_t{static_cast<uint8_t>(in_[pos_ + i])} << (8 * i);
      pos_ += bytes_;
      count_ = static_cast<uint32_t>(bytes_ * 8);
    }
    --count_;
    return buffer_ >> count_ & 1;
  }
  uint32_t Byte() {
    if (pos_ >= in_.size()) return Fail();
    return static_cast<uint8_t>(in_[pos_++]);
  }
  // value * 2 + bit, repeated while `more` says so; bounded so that damage cannot overflow.
  template <typename More>
  uint64_t Gamma(uint64_t value, More more) {
    do {
      value = value * 2 + Bit();
      if (value > kEndGamma) {
        Fail();
        return 0;
      }
    } while (!failed_ && more());
    return value;
  }
  void Literal() {
    const uint32_t byte = Byte();
    if (failed_ || written_ >= out_.size()) {
      Fail();
      return;
    }
    out_[written_++] = static_cast<char>(byte);
  }
  // Copies `length` bytes from `offset` back; overlapping copies repeat bytes as they go.
  void Copy(uint64_t offset, uint64_t length) {
    if (offset == 0 || offset > written_ || length > out_.size() - written_) {
      Fail();
      return;
    }
    for (uint64_t i = 0; i < length; ++i, ++written_) out_[written_] = out_[written_ - offset];
  }

 private:
  uint32_t Fail() {
    failed_ = true;
    return 0;
  }

  std::string_view in_;
  size_t pos_ = 0;
  const size_t bytes_;
  uint32_t buffer_ = 0;
  uint32_t count_ = 0;
  std::string& out_;
  size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace

bool Decode(Variant variant, BitWidth width, std::string_view in, std::string& out) {
  Stream s(in, width, out);
  uint64_t last_offset = 1;
  const uint64_t far = variant == Variant::k2B ? 0xD00 : 0x500;  // farther matches are one longer
  while (!s.failed()) {
    while (s.Bit() && !s.failed()) s.Literal();
    if (s.failed()) break;
    uint64_t offset = 1;
    if (variant == Variant::k2B) {
      offset = s.Gamma(offset, [&] { return !s.Bit(); });
    } else {
      // 2D and 2E: pairs of bits, the second of each saying whether the code goes on.
      for (;;) {
        offset = offset * 2 + s.Bit();
        if (s.failed() || s.Bit()) break;
        offset = (offset - 1) * 2 + s.Bit();
        if (offset > kEndGamma) {
          offset = kEndGamma + 1;
          break;
        }
      }
      if (offset > kEndGamma) return false;
    }
    if (s.failed()) break;
    uint64_t length = 0;
    if (offset == 2) {
      offset = last_offset;
      if (variant != Variant::k2B) length = s.Bit();
    } else {
      offset = ((offset - 3) << 8) + s.Byte();
      if (s.failed()) break;
      if (offset == 0xFFFFFFFF) return s.written() == out.size();
      if (variant != Variant::k2B) {
        length = (offset ^ 1) & 1;
        offset >>= 1;
      }
      last_offset = ++offset;
    }
    const auto longer = [&](uint64_t start) -> uint64_t {
      uint64_t value = start;
      do {
        value = value * 2 + s.Bit();
        if (value > out.size()) return out.size() + 1;  // longer than the output: damage
      } while (!s.failed() && !s.Bit());
      return value;
    };
    if (variant == Variant::k2E) {
      if (length) length = 1 + s.Bit();
      else if (s.Bit()) length = 3 + s.Bit();
      else length = longer(1) + 3;
    } else {
      if (variant == Variant::k2B) length = s.Bit();
      length = length * 2 + s.Bit();
      if (length == 0) length = longer(1) + 2;
    }
    if (s.failed()) break;
    length += offset > far;
    s.Copy(offset, length + 1);
  }
  return false;
}

}  // namespace qws::scan::nrv
