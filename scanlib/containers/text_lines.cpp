/*
 * Splits a byte range into lines, reading it in blocks of kBlock bytes. Peek refills block_
 * whenever pos_ leaves the buffered block. Next copies each run of non-break bytes from the block
 * into line_, keeping at most kMaxLine of them, and records start_, end_ and next_ so that each
 * line maps back to offsets in the source.
 */
#include "scanlib/containers/text_lines.h"

#include <algorithm>
#include <cstring>

namespace qws::scan {
namespace {
constexpr size_t kBlock = 64 * 1024;
}

TextLines::TextLines(ByteSource& source, uint64_t begin, uint64_t end)
    : source_(source), end_of_range_(std::min(end, source.size())), pos_(begin) {}

int TextLines::Peek() {
  if (pos_ >= end_of_range_) return -1;
  // The block is reread from pos_ whenever pos_ lies outside it, including on the first call, when
  // block_ is empty.
  if (pos_ < block_at_ || pos_ >= block_at_ + block_.size()) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, end_of_range_ - pos_));
    block_.resize(want);
    const size_t got = source_.Read(pos_, block_.data(), want);
    block_.resize(got);
    block_at_ = pos_;
    if (got == 0) return -1;
  }
  return static_cast<uint8_t>(block_[pos_ - block_at_]);
}

bool TextLines::Next() {
  line_.clear();
  cut_ = false;
  start_ = pos_;
  if (Peek() < 0) return false;
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      end_ = next_ = pos_;
      return true;
    }
    if (c == '\n' || c == '\r') {
      end_ = pos_++;
      // CR LF counts as one break, so next_ lies past both bytes; a lone CR or LF is one byte.
      if (c == '\r' && Peek() == '\n') ++pos_;
      next_ = pos_;
      return true;
    }
    // Copy the run up to the next line break in the block at once.
    const char* from = block_.data() + (pos_ - block_at_);
    const size_t left = block_.size() - (pos_ - block_at_);
    size_t run = 0;
    while (run < left && from[run] != '\n' && from[run] != '\r') ++run;
    // keep is what still fits under kMaxLine. With 4000 bytes held and a run of 200, 96 are kept
    // and cut_ is set, while pos_ still passes the whole run.
    const size_t keep = std::min(run, kMaxLine - std::min(kMaxLine, line_.size()));
    line_.append(from, keep);
    if (keep < run) cut_ = true;
    pos_ += run;
  }
}

}  // namespace qws::scan
