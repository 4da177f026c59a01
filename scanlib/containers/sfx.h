// Archives appended to an executable (self-extracting archives): found at the overlay by the
// archive's own mark, or for ZIP by its end record at the file's end, and walked by the format's
// own reader over a window of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

// A part of another source, [offset, offset + size), clipped to it.
class WindowSource final : public ByteSource {
 public:
  WindowSource(ByteSource& inner, uint64_t offset, uint64_t size);
  uint64_t size() const override { return size_; }
  size_t Read(uint64_t offset, char* buffer, size_t length) override;
  bool failed() const override { return inner_.failed(); }

 private:
  ByteSource& inner_;
  uint64_t offset_;
  uint64_t size_;
};

// The archive that the bytes from `overlay_offset` to `overlay_end` of an executable hold, walked
// through `visitor` as the executable's own members. nullopt when they hold no archive that
// a reader of ours opens (the executable is then a file like any other).
std::optional<WalkResult> WalkAppendedArchive(ByteSource& source, uint64_t overlay_offset, uint64_t overlay_end,
                                              std::u16string_view object_name, MemberVisitor& visitor);

}  // namespace qws::scan
