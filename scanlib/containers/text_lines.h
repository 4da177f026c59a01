// The lines of a byte range of a source, read block by block: what the text formats (mail,
// uuencode, BinHex) walk. A line longer than kMaxLine is handed over cut to its first kMaxLine
// bytes, so that no line costs more memory than that, whatever the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanlib/byte_source.h"

namespace qws::scan {

class TextLines {
 public:
  static constexpr size_t kMaxLine = 4096;

  TextLines(ByteSource& source, uint64_t begin, uint64_t end);
  // Moves to the next line; false at the end of the range (or when a read failed).
  bool Next();
  // The line without its CR LF, LF or CR (cut to kMaxLine).
  std::string_view line() const { return line_; }
  bool cut() const { return cut_; }
  uint64_t start() const { return start_; }  // where the line begins
  uint64_t end() const { return end_; }      // where its text ends, before the line break
  uint64_t next() const { return next_; }    // where the next line begins

 private:
  int Peek();  // the byte at pos_, or -1 at the end
  ByteSource& source_;
  const uint64_t end_of_range_;
  uint64_t pos_;
  std::string block_;
  uint64_t block_at_ = 0;
  std::string line_;
  bool cut_ = false;
  uint64_t start_ = 0, end_ = 0, next_ = 0;
};

}  // namespace qws::scan
