/*
 * Turns a stream dictionary's /Filter and /DecodeParms into a chain of decoders that undo each
 * filter in turn as data is pushed in. The chain is built back to front. SinkEnd wraps the
 * member's sink, each Stage holds the decoder after it and hands output on through Emit, and
 * first_ is the decoder for the first listed filter. Finish travels the same path, with each stage
 * flushing what it holds before calling the next one's Finish. Every stage shares one
 * PdfDecodeState, where a failure records its status and detail. An image codec or a filter the
 * chain cannot undo ends it early, so what reaches the sink may still carry later filters.
 */
#include "scanlib/containers/pdf_filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qws::scan {
namespace {

constexpr size_t kOutput = 64 * 1024;
constexpr size_t kMaxFilters = 16;
// Upper bound on a predictor row's byte count, checked before a PredictorDecoder is built.
constexpr size_t kMaxRow = 1u << 20;

// A decoder that passes its output to the next one of the chain.
class Stage : public PdfDecoder {
 public:
  Stage(PdfDecoder& next, PdfDecodeState& state) : next_(next), state_(state) {}

 protected:
  // Empty output is not pushed, so a later decoder never gets a zero-length call.
  bool Emit(const char* data, size_t length) { return length == 0 || next_.Push(data, length); }
  bool Fail(MemberStatus status, const char* detail) {
    state_.status = status;
    state_.detail = detail;
    return false;
  }
  bool Damaged(const char* detail) { return Fail(MemberStatus::kDamaged, detail); }
  PdfDecoder& next_;
  PdfDecodeState& state_;
};

// The end of the chain: the member's sink.
class SinkEnd final : public PdfDecoder {
 public:
  SinkEnd(const BlockSink& sink, PdfDecodeState& state) : sink_(sink), state_(state) {}
  // A refusing sink marks the member kStopped rather than damaged, and the false travels back up
  // through every stage.
  bool Push(const char* data, size_t length) override {
    if (sink_(data, length)) return true;
    state_.status = MemberStatus::kStopped;
    return false;
  }
  bool Finish() override { return true; }

 private:
  const BlockSink& sink_;
  PdfDecodeState& state_;
};

class FlateDecoder final : public Stage {
 public:
  using Stage::Stage;
  ~FlateDecoder() override {
    if (started_) inflateEnd(&stream_);
  }
  bool Push(const char* data, size_t length) override {
    // After the end of the compressed stream, any trailing bytes are ignored.
    if (ended_) return true;
    if (!started_) {
      // MAX_WBITS + 32 lets zlib detect a zlib or gzip header itself. Setup waits for the first
      // Push, and the destructor only ends a stream that was set up.
      if (inflateInit2(&stream_, MAX_WBITS + 32) != Z_OK) return Damaged("the decoder cannot start");
      started_ = true;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(length);
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (!Emit(out_.data(), out_.size() - stream_.avail_out)) return false;
      if (status == Z_STREAM_END) {
        ended_ = true;
        return true;
      }
      // Z_BUF_ERROR means inflate could make no progress with what it has, so the rest waits for
      // the next Push.
      if (status == Z_BUF_ERROR) return true;  // needs more input
      if (status != Z_OK) return Damaged("the stream's compressed data is broken");
    } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    return true;
  }
  bool Finish() override {
    // A Flate stream that never reached its end counts as damaged, including one that received no
    // data at all.
    if (!ended_) return Damaged("the stream's compressed data ends early");
    return next_.Finish();
  }

 private:
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::string out_ = std::string(kOutput, '\0');
};

// PNG's row filters (predictor 10 and up) and TIFF's horizontal differences (2), on whole rows.
class PredictorDecoder final : public Stage {
 public:
  // row is the byte count of one row of pixels. pixel is the bytes per pixel, used as the distance
  // to the left neighbour.
  PredictorDecoder(PdfDecoder& next, PdfDecodeState& state, int predictor, size_t row, size_t pixel)
      : Stage(next, state), png_(predictor >= 10), row_(row), pixel_(pixel), previous_(row, '\0') {}
  bool Push(const char* data, size_t length) override {
    // PNG rows carry a leading tag byte that picks the filter, and TIFF rows do not. With 300-byte
    // rows, a PNG row takes 301 input bytes.
    const size_t whole = row_ + (png_ ? 1 : 0);
    while (length > 0) {
      const size_t take = std::min(length, whole - current_.size());
      current_.append(data, take);
      data += take;
      length -= take;
      if (current_.size() == whole && !Row()) return false;
    }
    return true;
  }
  bool Finish() override {
    // A short last row is still decoded, over only the bytes it has.
    if (!current_.empty() && !Row()) return false;
    return next_.Finish();
  }

 private:
  bool Row() {
    std::string row = png_ ? current_.substr(1) : current_;
    // A TIFF row acts as tag 2, which the switch maps to the left difference.
    const uint8_t tag = png_ ? static_cast<uint8_t>(current_[0]) : 2;
    for (size_t i = 0; i < row.size(); ++i) {
      // Neighbours before the first pixel count as 0, and so does the row above the first row,
      // since previous_ starts zeroed.
      const int left = i >= pixel_ ? static_cast<uint8_t>(row[i - pixel_]) : 0;
      const int up = static_cast<uint8_t>(previous_[i]);
      const int up_left = i >= pixel_ ? static_cast<uint8_t>(previous_[i - pixel_]) : 0;
      int add = 0;
      switch (tag) {
        case 0: break;
        case 1: add = left; break;
        case 2: add = png_ ? up : left; break;  // TIFF's difference is to the left
        // The average rounds down, so left 3 and up 4 add 3.
        case 3: add = (left + up) / 2; break;
        case 4: {
          // Picks whichever of left, up and up-left is nearest to left + up - up_left, with ties
          // going to left, then up. Left 10, up 20 and up-left 15 give p 15, so up-left is added.
          const int p = left + up - up_left, pa = abs(p - left), pb = abs(p - up), pc = abs(p - up_left);
          add = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
          break;
        }
        default: return Damaged("a row of the stream has an unknown predictor");
      }
      // Sums wrap modulo 256 through the byte cast.
      row[i] = static_cast<char>(static_cast<uint8_t>(row[i]) + add);
    }
    // The decoded row, not the raw one, becomes the row above for the next.
    std::copy(row.begin(), row.end(), previous_.begin());
    current_.clear();
    return Emit(row.data(), row.size());
  }

  const bool png_;
  const size_t row_, pixel_;
  std::string previous_, current_;
};

class AsciiHexDecoder final : public Stage {
 public:
  using Stage::Stage;
  bool Push(const char* data, size_t length) override {
    out_.clear();
    // A '>' ends the data, and anything after it, in this or later calls, is ignored. Whitespace
    // between digits is skipped.
    for (size_t i = 0; i < length && !ended_; ++i) {
      const char c = data[i];
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
      else if (c == '>') ended_ = true;
      else if (!IsPdfSpace(c)) return Damaged("the stream's hexadecimal data holds other characters");
      if (value < 0) continue;
      // Digits pair up across Push calls, high nibble first, since high_ persists.
      if (high_ < 0) {
        high_ = value;
      } else {
        out_.push_back(static_cast<char>(high_ << 4 | value));
        high_ = -1;
      }
    }
    return Emit(out_.data(), out_.size());
  }
  bool Finish() override {
    if (high_ >= 0) {
      // An odd final digit becomes the high nibble of a last byte, so a lone 4 gives 0x40.
      const char last = static_cast<char>(high_ << 4);
      high_ = -1;
      if (!Emit(&last, 1)) return false;
    }
    return next_.Finish();
  }

 private:
  int high_ = -1;
  bool ended_ = false;
  std::string out_;
};

class Ascii85Decoder final : public Stage {
 public:
  using Stage::Stage;
  bool Push(const char* data, size_t length) override {
    out_.clear();
    for (size_t i = 0; i < length && !ended_; ++i) {
      const char c = data[i];
      if (IsPdfSpace(c)) continue;
      // Reading stops at '~', so the characters after it, its '>' included, are not looked at.
      if (c == '~') {
        ended_ = true;
      } else if (c == 'z' && count_ == 0) {
        out_.append(4, '\0');
      } else if (c >= '!' && c <= 'u') {
        // Each character from '!' to 'u' is a base-85 digit, most significant first. Five of them
        // make one 4-byte group.
        value_ = value_ * 85 + static_cast<uint64_t>(c - '!');
        if (++count_ == 5 && !Group(4)) return false;
      } else {
        return Damaged("the stream's ASCII85 data holds other characters");
      }
    }
    if (ended_ && !Tail()) return false;
    return Emit(out_.data(), out_.size());
  }
  bool Finish() override {
    // Without a '~', the data still counts as ended here, so a partial group is flushed.
    if (!ended_) {
      ended_ = true;
      out_.clear();
      if (!Tail() || !Emit(out_.data(), out_.size())) return false;
    }
    return next_.Finish();
  }

 private:
  bool Group(int bytes) {
    // Five digits can reach 85^5 - 1, which is more than 32 bits, so larger groups are refused.
    if (value_ > 0xFFFFFFFFu) return Damaged("the stream's ASCII85 data holds a group out of range");
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>(value_ >> (24 - 8 * i)));
    value_ = 0;
    count_ = 0;
    return true;
  }
  // A last group of n characters stands for n - 1 bytes, as if padded with 'u'.
  bool Tail() {
    // Three characters become 2 bytes, and a lone last character gives no bytes.
    if (count_ == 0) return true;
    const int bytes = count_ - 1;
    while (count_ < 5) {
      value_ = value_ * 85 + 84;
      ++count_;
    }
    return Group(bytes);
  }
  uint64_t value_ = 0;
  int count_ = 0;
  bool ended_ = false;
  std::string out_;
};

class LzwDecoder final : public Stage {
 public:
  LzwDecoder(PdfDecoder& next, PdfDecodeState& state, int early) : Stage(next, state), early_(early) { Reset(); }
  bool Push(const char* data, size_t length) override {
    for (size_t i = 0; i < length && !ended_; ++i) {
      // Bytes enter bits_ most significant first, and codes are read from its top, width_ bits at
      // a time. Afterwards bits_ is masked down to the held_ bits still unread.
      bits_ = (bits_ << 8) | static_cast<uint8_t>(data[i]);
      held_ += 8;
      while (held_ >= width_ && !ended_) {
        held_ -= width_;
        if (!Code(static_cast<uint32_t>(bits_ >> held_) & ((1u << width_) - 1))) return false;
      }
      bits_ &= (1u << held_) - 1;
      // Output is flushed every kOutput bytes within a call, not only at its end.
      if (out_.size() >= kOutput) {
        if (!Emit(out_.data(), out_.size())) return false;
        out_.clear();
      }
    }
    if (!Emit(out_.data(), out_.size())) return false;
    out_.clear();
    return true;
  }
  bool Finish() override { return next_.Finish(); }

 private:
  static constexpr uint32_t kClear = 256, kEnd = 257, kTable = 4096;
  // Only the counters are reset. Table entries above 257 are rewritten before they can be
  // referenced again.
  void Reset() {
    next_code_ = 258;
    width_ = 9;
    previous_ = -1;
  }
  void Append(uint32_t code) {
    const size_t at = out_.size();
    out_.resize(at + length_[code]);
    // Walks the prefix chain from the code's last byte back to its first, filling the slot from
    // its end. This is why each entry records its length.
    for (uint32_t c = code, i = length_[code]; i-- > 0; c = prefix_[c]) out_[at + i] = static_cast<char>(suffix_[c]);
  }
  bool Code(uint32_t code) {
    if (code == kClear) {
      Reset();
      return true;
    }
    if (code == kEnd) {
      ended_ = true;
      return true;
    }
    // The first code after a start or a clear adds no entry and must be a single byte.
    if (previous_ < 0) {
      if (code > 255) return Damaged("the stream's LZW data is broken");
      out_.push_back(static_cast<char>(code));
      previous_ = static_cast<int>(code);
      return true;
    }
    // A code can name at most the entry about to be made. Once the table holds 4096 entries no new
    // one is made, so that code is refused.
    if (code > next_code_ || (code == next_code_ && next_code_ >= kTable))
      return Damaged("the stream's LZW data is broken");
    const uint32_t prior = static_cast<uint32_t>(previous_);
    // The new entry is the previous string plus this string's first byte. If this code is the very
    // entry being made, that byte is the previous string's own first byte.
    const uint8_t head = code < next_code_ ? first_[code] : first_[prior];
    if (next_code_ < kTable) {
      prefix_[next_code_] = static_cast<uint16_t>(prior);
      suffix_[next_code_] = head;
      first_[next_code_] = first_[prior];
      length_[next_code_] = static_cast<uint16_t>(length_[prior] + 1);
      ++next_code_;
      // With early_ at 1, codes widen one step early: the switch from 9 to 10 bits comes when
      // next_code_ reaches 511 instead of 512. The width stops at 12.
      if (next_code_ + early_ >= (1u << width_) && width_ < 12) ++width_;
    }
    Append(code);
    previous_ = static_cast<int>(code);
    return true;
  }

  const uint32_t early_;
  std::array<uint16_t, kTable> prefix_{};
  std::array<uint8_t, kTable> suffix_ = [] {
    std::array<uint8_t, kTable> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return table;
  }();
  // The 256 single-byte entries start filled in, and 256 and 257 are the clear and end codes.
  std::array<uint8_t, kTable> first_ = suffix_;
  std::array<uint16_t, kTable> length_ = [] {
    std::array<uint16_t, kTable> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = 1;
    return table;
  }();
  uint32_t next_code_ = 258, width_ = 9, held_ = 0;
  uint64_t bits_ = 0;
  int previous_ = -1;
  bool ended_ = false;
  std::string out_;
};

class RunLengthDecoder final : public Stage {
 public:
  using Stage::Stage;
  bool Push(const char* data, size_t length) override {
    out_.clear();
    for (size_t i = 0; i < length && !ended_; ++i) {
      const uint8_t c = static_cast<uint8_t>(data[i]);
      // literal_ and repeat_ persist, so a run's header and its bytes may arrive in different Push
      // calls.
      if (literal_ > 0) {
        const size_t take = std::min<size_t>(literal_, length - i);
        out_.append(data + i, take);
        literal_ -= take;
        // Skips the copied bytes, less the one the loop's ++i adds.
        i += take - 1;
      } else if (repeat_ > 0) {
        out_.append(repeat_, static_cast<char>(c));
        repeat_ = 0;
      } else if (c < 128) {
        // A length byte below 128 copies the next c + 1 bytes, and one above 128 repeats the next
        // byte 257 - c times (0xFE gives 3 copies). 128 ends the data.
        literal_ = c + 1u;
      } else if (c > 128) {
        repeat_ = 257u - c;
      } else {
        ended_ = true;
      }
      if (out_.size() >= kOutput) {
        if (!Emit(out_.data(), out_.size())) return false;
        out_.clear();
      }
    }
    return Emit(out_.data(), out_.size());
  }
  bool Finish() override { return next_.Finish(); }

 private:
  size_t literal_ = 0, repeat_ = 0;
  bool ended_ = false;
  std::string out_;
};

// Filters from one of these on are left undone, so image data reaches the sink still encoded.
bool IsImageCodec(const std::string& name) {
  return name == "DCTDecode" || name == "DCT" || name == "JBIG2Decode" || name == "CCITTFaxDecode" ||
         name == "CCF" || name == "JPXDecode";
}

int ParameterOf(const PdfObject* parms, const char* key, int fallback) {
  const PdfObject* value = parms ? parms->Get(key) : nullptr;
  const int64_t number = value ? value->Integer() : -1;
  // Only whole numbers from 0 to 2^24 count. A missing key or a value outside that range gives
  // fallback.
  return number >= 0 && number <= (1 << 24) ? static_cast<int>(number) : fallback;
}

}  // namespace

PdfFilterChain::PdfFilterChain(const PdfObject& dictionary, const BlockSink& sink, PdfDecodeState& state) {
  std::vector<const PdfObject*> names, parms;
  const PdfObject* filter = dictionary.Get("Filter");
  const PdfObject* decode_parms = dictionary.Get("DecodeParms");
  // /Filter may be one name or an array. With an array, /DecodeParms entries match by index, and
  // missing ones are null.
  if (filter && filter->kind == PdfObject::Kind::kName) {
    names.push_back(filter);
    parms.push_back(decode_parms);
  } else if (filter && filter->kind == PdfObject::Kind::kArray) {
    for (size_t i = 0; i < filter->items.size(); ++i) {
      names.push_back(&filter->items[i]);
      const bool listed = decode_parms && decode_parms->kind == PdfObject::Kind::kArray && i < decode_parms->items.size();
      parms.push_back(listed ? &decode_parms->items[i] : nullptr);
    }
  }
  // The filters applied: up to an image codec, or one the reader lacks.
  size_t count = 0;
  // Stops at an image codec without setting any status. It marks the member unsupported at an
  // unknown filter, a non-name item or a 17th filter, so at most 16 filters are undone.
  for (; count < names.size(); ++count) {
    const std::string& name = names[count]->text;
    if (IsImageCodec(name)) break;
    // A /Crypt filter is accepted only with no /Name or the /Identity one, and it builds no
    // decoder.
    const bool known = name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW" ||
                       name == "ASCIIHexDecode" || name == "AHx" || name == "ASCII85Decode" || name == "A85" ||
                       name == "RunLengthDecode" || name == "RL" ||
                       (name == "Crypt" && (!parms[count] || !parms[count]->Get("Name") ||
                                            parms[count]->Get("Name")->IsName("Identity")));
    if (!known || names[count]->kind != PdfObject::Kind::kName || count == kMaxFilters) {
      state.status = MemberStatus::kUnsupported;
      state.detail = count == kMaxFilters ? "more than " + std::to_string(kMaxFilters) + " filters"
                                          : "the filter /" + name;
      break;
    }
  }
  decoders_.push_back(std::make_unique<SinkEnd>(sink, state));
  // Runs from the last applied filter back to the first. Each new decoder feeds the one pushed
  // before it, so decoders_.back() ends up as the first filter's decoder.
  for (size_t i = count; i-- > 0;) {
    const std::string& name = names[i]->text;
    PdfDecoder& next = *decoders_.back();
    const PdfObject* p = parms[i] && parms[i]->kind == PdfObject::Kind::kDictionary ? parms[i] : nullptr;
    if (name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW") {
      const int predictor = ParameterOf(p, "Predictor", 1);
      PdfDecoder* target = &next;
      // Predictor 1 or less means none, 2 is TIFF, and 10 and up are PNG.
      if (predictor >= 2) {
        const size_t colors = static_cast<size_t>(ParameterOf(p, "Colors", 1));
        const size_t bits = static_cast<size_t>(ParameterOf(p, "BitsPerComponent", 8));
        const size_t columns = static_cast<size_t>(ParameterOf(p, "Columns", 1));
        // Bytes per row round up. One 8-bit color over 5 columns gives 5 bytes; three 4-bit colors
        // over 3 columns give 36 bits, so 5 bytes.
        const size_t row = (colors * bits * columns + 7) / 8;
        // Unsupported parameters record the status, but the Flate or LZW decoder is still built
        // and feeds next directly, so its output passes on unpredicted.
        if (colors == 0 || colors > 32 || bits == 0 || bits > 16 || row == 0 || row > kMaxRow ||
            (predictor == 2 && bits != 8) || (predictor > 2 && predictor < 10)) {
          state.status = MemberStatus::kUnsupported;
          state.detail = "the predictor " + std::to_string(predictor) + " with these parameters";
        } else {
          decoders_.push_back(std::make_unique<PredictorDecoder>(next, state, predictor, row,
                                                                 std::max<size_t>(1, colors * bits / 8)));
          target = decoders_.back().get();
        }
      }
      // name[0] tells the Flate names from the LZW ones, the only four that reach this branch. Any
      // non-zero EarlyChange counts as 1.
      if (name[0] == 'F') decoders_.push_back(std::make_unique<FlateDecoder>(*target, state));
      else decoders_.push_back(std::make_unique<LzwDecoder>(*target, state, ParameterOf(p, "EarlyChange", 1) ? 1 : 0));
    } else if (name == "ASCIIHexDecode" || name == "AHx") {
      decoders_.push_back(std::make_unique<AsciiHexDecoder>(next, state));
    } else if (name == "ASCII85Decode" || name == "A85") {
      decoders_.push_back(std::make_unique<Ascii85Decoder>(next, state));
    } else if (name == "RunLengthDecode" || name == "RL") {
      decoders_.push_back(std::make_unique<RunLengthDecoder>(next, state));
    }  // Crypt /Identity passes as it is
  }
  // With no filters applied, this is the SinkEnd itself.
  first_ = decoders_.back().get();
}

// Each decoder flushes what it holds before calling the next one's Finish.
bool PdfFilterChain::Finish() { return first_->Finish(); }

}  // namespace qws::scan
