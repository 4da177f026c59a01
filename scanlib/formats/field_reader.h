// Bounds-checked reads of little- and big-endian fields from bytes of an outside file. A read past
// the end yields 0 and marks the reader failed, so a parser reads a whole structure and checks
// `ok()` once, never touching a byte outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qws::scan::formats {

// Whether [offset, offset + length) lies within `size`, without overflow on any width.
constexpr bool Fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// a + b, or UINT64_MAX when the sum overflows.
constexpr uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes, bool big_endian = false) : bytes_(bytes), big_(big_endian) {}

  bool ok() const { return ok_; }
  size_t size() const { return bytes_.size(); }
  bool Has(uint64_t offset, uint64_t length) const { return Fits(offset, length, bytes_.size()); }

  uint8_t U8(uint64_t offset) { return static_cast<uint8_t>(Field(offset, 1)); }
  uint16_t U16(uint64_t offset) { return static_cast<uint16_t>(Field(offset, 2)); }
  uint32_t U32(uint64_t offset) { return static_cast<uint32_t>(Field(offset, 4)); }
  uint64_t U64(uint64_t offset) { return Field(offset, 8); }
  // `length` bytes as they are; empty (and failed) when they are not all there.
  std::string_view Bytes(uint64_t offset, uint64_t length) {
    if (!Has(offset, length)) {
      ok_ = false;
      return {};
    }
    return bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  // A NUL-terminated text of at most `max` bytes starting at `offset` (cut at the buffer's end
  // or at `max`); never fails.
  std::string Text(uint64_t offset, size_t max) const {
    if (offset >= bytes_.size()) return {};
    const std::string_view rest = bytes_.substr(static_cast<size_t>(offset), max);
    return std::string(rest.substr(0, rest.find('\0')));
  }

 private:
  uint64_t Field(uint64_t offset, size_t width) {
    if (!Has(offset, width)) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      const uint64_t byte = static_cast<uint8_t>(bytes_[static_cast<size_t>(offset) + i]);
      value |= byte << (8 * (big_ ? width - 1 - i : i));
    }
    return value;
  }

  std::string_view bytes_;
  bool big_;
  bool ok_ = true;
};

}  // namespace qws::scan::formats
