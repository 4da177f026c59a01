/*
 * Builds decoders that stream the decompressed form of a byte range of a ByteSource: raw deflate
 * through zlib, raw LZMA1 through liblzma (optionally behind the x86 branch filter), the stored
 * bytes as they are, and a decoder that only carries an error. The deflate and LZMA decoders feed
 * their library from a RangeInput, which refills one 64 KiB buffer on each Next(), so the
 * library's input pointer is only good until the following refill. Pull fills the caller's buffer
 * until it is full, the stream ends or an error is recorded, and returns 0 from then on. The LZMA
 * factories check the properties first and hand back a BrokenDecoder when they fail.
 */
#include "scanlib/containers/exe_decoders.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qws::scan {
namespace {

constexpr size_t kInputBlock = 64 * 1024;

class DeflateDecoder final : public StreamDecoder {
 public:
  DeflateDecoder(ByteSource& source, uint64_t offset, uint64_t end) : input_(source, offset, end) {
    // Negative window bits select raw deflate without a zlib header; started_ records whether
    // inflateEnd has a stream to free.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) error_ = "zlib could not start";
    else started_ = true;
  }
  ~DeflateDecoder() override {
    if (started_) inflateEnd(&stream_);
  }

  size_t Pull(char* out, size_t length) override {
    if (!error_.empty() || ended_) return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<size_t>(length, UINT32_MAX));
    while (stream_.avail_out > 0) {
      // At the range's end Next() returns an empty block, so avail_in stays 0 and the no-progress
      // check below ends the loop.
      if (stream_.avail_in == 0) {
        const std::string_view block = input_.Next();
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        stream_.avail_in = static_cast<uInt>(block.size());
      }
      const uInt before = stream_.avail_out;
      const bool had_input = stream_.avail_in > 0;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // Z_BUF_ERROR only means inflate could make no progress this call; the loop refills input,
      // or the check below turns it into an error.
      if (status != Z_OK && status != Z_BUF_ERROR) {
        error_ = stream_.msg ? stream_.msg : "the deflated data is damaged";
        break;
      }
      // No fresh input and no output produced means the range ran out before deflate's final
      // block.
      if (!had_input && before == stream_.avail_out) {
        error_ = "the deflated data ends early";
        break;
      }
    }
    return length - stream_.avail_out;
  }

 private:
  RangeInput input_;
  z_stream stream_{};
  bool started_ = false;
};

class LzmaDecoder final : public StreamDecoder {
 public:
  LzmaDecoder(ByteSource& source, uint64_t offset, uint64_t end, const lzma_options_lzma& options, bool x86)
      : input_(source, offset, end), options_(options) {
    lzma_filter filters[3];
    size_t n = 0;
    if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1, &options_};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) error_ = "liblzma could not start";
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }

  size_t Pull(char* out, size_t length) override {
    if (!error_.empty() || ended_) return 0;
    stream_.next_out = reinterpret_cast<uint8_t*>(out);
    stream_.avail_out = length;
    while (stream_.avail_out > 0) {
      // The exhausted() check keeps avail_in at 0 once the range is used, which switches the next
      // call to LZMA_FINISH.
      if (stream_.avail_in == 0 && !input_.exhausted()) {
        const std::string_view block = input_.Next();
        stream_.next_in = reinterpret_cast<const uint8_t*>(block.data());
        stream_.avail_in = block.size();
      }
      const size_t before = stream_.avail_out;
      const bool no_input = stream_.avail_in == 0;
      // LZMA_FINISH lets liblzma end a stream that has no end mark once all input is consumed.
      const lzma_ret status = lzma_code(&stream_, no_input ? LZMA_FINISH : LZMA_RUN);
      if (status == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
        error_ = status == LZMA_MEM_ERROR ? "liblzma ran out of memory" : "the LZMA data is damaged";
        break;
      }
      if (no_input && before == stream_.avail_out) {
        // The writers that leave out the end mark end the stream with the input: whether that is
        // early is for the caller, who knows the size it expects.
        ended_ = true;
        break;
      }
    }
    return length - stream_.avail_out;
  }

 private:
  RangeInput input_;
  lzma_options_lzma options_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class StoredDecoder final : public StreamDecoder {
 public:
  StoredDecoder(ByteSource& source, uint64_t offset, uint64_t end) : source_(source), offset_(offset), end_(end) {}
  size_t Pull(char* out, size_t length) override {
    if (offset_ >= end_) {
      ended_ = true;
      return 0;
    }
    // The read is capped at end_; a read that returns 0 bytes records an error, and the 0 is still
    // returned.
    const size_t got = source_.Read(offset_, out, static_cast<size_t>(std::min<uint64_t>(length, end_ - offset_)));
    if (got == 0) error_ = "a read failed";
    offset_ += got;
    return got;
  }

 private:
  ByteSource& source_;
  uint64_t offset_, end_;
};

class BrokenDecoder final : public StreamDecoder {
 public:
  explicit BrokenDecoder(std::string error) { error_ = std::move(error); }
  // Always 0; error() was set in the constructor, so callers see a failed stream from the first
  // Pull.
  size_t Pull(char*, size_t) override { return 0; }
};

}  // namespace

RangeInput::RangeInput(ByteSource& source, uint64_t offset, uint64_t end)
    : source_(source), offset_(offset), end_(std::min(end, source.size())), block_(kInputBlock, '\0') {}

std::string_view RangeInput::Next() {
  if (offset_ >= end_) return {};
  const size_t got = source_.Read(offset_, block_.data(), static_cast<size_t>(std::min<uint64_t>(block_.size(), end_ - offset_)));
  if (got == 0) offset_ = end_;  // a failed read ends the input; the decoder sees a stream cut short
  offset_ += got;
  return {block_.data(), got};
}

std::unique_ptr<StreamDecoder> MakeDeflateDecoder(ByteSource& source, uint64_t offset, uint64_t end) {
  return std::make_unique<DeflateDecoder>(source, offset, end);
}

std::unique_ptr<StreamDecoder> MakeLzmaDecoder(ByteSource& source, uint64_t offset, uint64_t end, bool x86_filter,
                                               uint32_t max_dictionary) {
  uint8_t properties[5];
  // end < offset is tested first so the unsigned subtraction cannot wrap.
  if (end < offset || end - offset < sizeof properties ||
      !ReadExact(source, offset, reinterpret_cast<char*>(properties), sizeof properties))
    return std::make_unique<BrokenDecoder>("the LZMA properties are cut off");
  const uint32_t byte = properties[0];
  // The byte packs (pb * 5 + lp) * 9 + lc, giving 225 valid values; e.g. 93 decodes below to lc 3,
  // lp 0, pb 2.
  if (byte >= 9 * 5 * 5) return std::make_unique<BrokenDecoder>("the LZMA properties are invalid");
  uint32_t dictionary = 0;
  // Bytes 1 to 4 hold the dictionary size little-endian, built from byte 4 down.
  for (int i = 4; i >= 1; --i) dictionary = dictionary << 8 | properties[i];
  if (dictionary > max_dictionary)
    return std::make_unique<BrokenDecoder>("the LZMA dictionary (" + std::to_string(dictionary >> 20) + " MB) is over the limit");
  lzma_options_lzma options{};
  // Preset 0 fills every field the lines below leave alone.
  lzma_lzma_preset(&options, 0);
  options.lc = byte % 9;
  options.lp = byte / 9 % 5;
  options.pb = byte / 45;
  // A stated dictionary below liblzma's minimum, 0 included, is raised to that minimum.
  options.dict_size = std::max<uint32_t>(dictionary, LZMA_DICT_SIZE_MIN);
  return std::make_unique<LzmaDecoder>(source, offset + sizeof properties, end, options, x86_filter);
}

std::unique_ptr<StreamDecoder> MakeLzmaDecoder(ByteSource& source, uint64_t offset, uint64_t end, uint32_t lc,
                                               uint32_t lp, uint32_t pb, uint32_t dictionary) {
  // Out-of-range lc, lp or pb is refused here, before liblzma is started, with a message about the
  // properties.
  if (lc > 8 || lp > 4 || pb > 4 || lc + lp > 4) return std::make_unique<BrokenDecoder>("the LZMA properties are invalid");
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = std::max<uint32_t>(dictionary, LZMA_DICT_SIZE_MIN);
  return std::make_unique<LzmaDecoder>(source, offset, end, options, false);
}

std::unique_ptr<StreamDecoder> MakeStoredDecoder(ByteSource& source, uint64_t offset, uint64_t end) {
  return std::make_unique<StoredDecoder>(source, offset, end);
}

}  // namespace qws::scan
