// NSIS's own form of bzip2: the blocks of the standard format without its stream header, block
// magic, checksums and randomisation: each block begins with the byte 0x31 and its 24-bit
// origin pointer, and the byte 0x17 ends the stream (both within the bit stream). libbz2 takes
// only the standard form, so the blocks are decoded here: Huffman-coded move-to-front symbols
// with runs of zeros, the inverse Burrows-Wheeler transform and the final run-length step,
// every table and count bounded.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "scanlib/containers/exe_decoders.h"

namespace qws::scan {
namespace {

constexpr uint32_t kMaxBlock = 900000;  // bzip2's largest block (level 9)
constexpr int kMaxGroups = 6, kMaxAlphabet = 258, kMaxCodeLength = 20, kGroupSize = 50;
constexpr uint32_t kMaxSelectors = 18002;

class BitInput {
 public:
  explicit BitInput(RangeInput& input) : input_(input) {}
  bool failed() const { return failed_; }
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  uint32_t Bit() {
    if (left_ == 0) {
      if (at_ == block_.size()) {
        block_ = input_.Next();
        at_ = 0;
        if (block_.empty()) {
          failed_ = true;
          return 0;
        }
      }
      byte_ = static_cast<uint8_t>(block_[at_++]);
      left_ = 8;
    }
    --left_;
    return byte_ >> left_ & 1;
  }

 private:
  RangeInput& input_;
  std::string_view block_;
  size_t at_ = 0;
  uint32_t byte_ = 0;
  int left_ = 0;
  bool failed_ = false;
};

// A canonical Huffman table decoded bit by bit: per length, the first code and where its
// symbols begin.
struct Huffman {
  std::array<int32_t, kMaxCodeLength + 2> limit{}, base{};
  std::array<uint16_t, kMaxAlphabet> symbols{};
  int min_length = 0, max_length = 0;

  bool Build(const uint8_t* lengths, int alphabet) {
    min_length = kMaxCodeLength;
    max_length = 0;
    for (int i = 0; i < alphabet; ++i) {
      min_length = std::min<int>(min_length, lengths[i]);
      max_length = std::max<int>(max_length, lengths[i]);
    }
    int next = 0, code = 0;
    for (int length = min_length; length <= max_length; ++length) {
      base[length] = next - code;  // symbol index = code + base
      for (int i = 0; i < alphabet; ++i)
        if (lengths[i] == length) symbols[next++] = static_cast<uint16_t>(i), ++code;
      limit[length] = code - 1;
      code <<= 1;
    }
    return true;
  }
  // The next symbol, or -1 when no code matches.
  int Decode(BitInput& in) const {
    int code = static_cast<int>(in.Bits(min_length));
    for (int length = min_length; length <= max_length; ++length) {
      if (code <= limit[length]) {
        const int index = code + base[length];
        return index >= 0 && index < kMaxAlphabet ? symbols[index] : -1;
      }
      code = code << 1 | static_cast<int>(in.Bit());
      if (in.failed()) return -1;
    }
    return -1;
  }
};

class NsisBzip2Decoder final : public StreamDecoder {
 public:
  NsisBzip2Decoder(ByteSource& source, uint64_t offset, uint64_t end) : input_(source, offset, end), bits_(input_) {}

  size_t Pull(char* out, size_t length) override {
    size_t done = 0;
    while (done < length && error_.empty()) {
      if (served_ == output_.size()) {
        if (ended_ || !NextBlock()) break;
        continue;
      }
      const size_t n = std::min(length - done, output_.size() - served_);
      std::memcpy(out + done, output_.data() + served_, n);
      served_ += n;
      done += n;
    }
    return done;
  }

 private:
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }

  // Decodes the next block into output_; false at the end or on damage.
  bool NextBlock() {
    output_.clear();
    served_ = 0;
    const uint32_t mark = bits_.Bits(8);
    if (bits_.failed()) return Fail("the bzip2 data ends early");
    if (mark == 0x17) {
      ended_ = true;
      return false;
    }
    if (mark != 0x31) return Fail("a bzip2 block mark is missing");
    const uint32_t origin = bits_.Bits(24);

    // The bytes in use, in 16 ranges of 16.
    std::array<uint8_t, 256> in_use{};
    int used = 0;
    const uint32_t ranges = bits_.Bits(16);
    for (int i = 0; i < 16; ++i)
      if (ranges >> (15 - i) & 1) {
        const uint32_t bytes = bits_.Bits(16);
        for (int j = 0; j < 16; ++j)
          if (bytes >> (15 - j) & 1) in_use[used++] = static_cast<uint8_t>(i * 16 + j);
      }
    if (used == 0) return Fail("a bzip2 block uses no bytes");
    const int alphabet = used + 2;

    const int groups = static_cast<int>(bits_.Bits(3));
    const uint32_t selector_count = bits_.Bits(15);
    if (groups < 2 || groups > kMaxGroups || selector_count == 0 || selector_count > kMaxSelectors)
      return Fail("a bzip2 block's tables are out of bounds");
    std::vector<uint8_t> selectors(selector_count);
    std::array<uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
    for (uint8_t& selector : selectors) {
      int j = 0;
      while (bits_.Bit()) {
        if (++j >= groups || bits_.failed()) return Fail("a bzip2 selector is out of bounds");
      }
      const uint8_t group = order[j];
      std::memmove(&order[1], &order[0], j);
      order[0] = group;
      selector = group;
    }
    std::array<Huffman, kMaxGroups> tables;
    for (int t = 0; t < groups; ++t) {
      uint8_t lengths[kMaxAlphabet];
      int current = static_cast<int>(bits_.Bits(5));
      for (int i = 0; i < alphabet; ++i) {
        for (;;) {
          if (current < 1 || current > kMaxCodeLength || bits_.failed()) return Fail("a bzip2 code length is out of bounds");
          if (!bits_.Bit()) break;
          current += bits_.Bit() ? -1 : 1;
        }
        lengths[i] = static_cast<uint8_t>(current);
      }
      tables[t].Build(lengths, alphabet);
    }

    // Symbols: runs of the front byte (RUNA, RUNB as a bijective base-2 count), move-to-front
    // positions, and the end of the block.
    std::array<uint8_t, 256> front{};
    for (int i = 0; i < 256; ++i) front[i] = static_cast<uint8_t>(i);
    std::array<uint32_t, 256> counts{};
    block_.clear();
    const int end_symbol = alphabet - 1;
    uint32_t run = 0, weight = 1;
    size_t selector = 0;
    int in_group = 0;
    const auto flush_run = [&]() {
      if (run == 0) return true;
      if (run > kMaxBlock - block_.size()) return Fail("a bzip2 block is over its size");
      const uint8_t byte = in_use[front[0]];
      block_.insert(block_.end(), run, byte);
      counts[byte] += run;
      run = 0;
      weight = 1;
      return true;
    };
    for (;;) {
      if (in_group == 0) {
        if (selector >= selectors.size()) return Fail("a bzip2 block runs out of selectors");
        in_group = kGroupSize;
        ++selector;
      }
      --in_group;
      const int symbol = tables[selectors[selector - 1]].Decode(bits_);
      if (symbol < 0) return Fail("the bzip2 data is damaged");
      if (symbol <= 1) {
        if (weight > kMaxBlock) return Fail("a bzip2 run is over the block's size");
        run += weight << symbol;
        weight <<= 1;
        continue;
      }
      if (!flush_run()) return false;
      if (symbol == end_symbol) break;
      if (block_.size() >= kMaxBlock) return Fail("a bzip2 block is over its size");
      const int position = symbol - 1;
      const uint8_t value = front[position];
      std::memmove(&front[1], &front[0], position);
      front[0] = value;
      const uint8_t byte = in_use[value];
      block_.push_back(byte);
      ++counts[byte];
    }
    if (origin >= block_.size()) return Fail("a bzip2 block's origin is out of bounds");

    // The inverse transform, then the final run-length step: four equal bytes and a count.
    next_.resize(block_.size());
    std::array<uint32_t, 256> start{};
    for (int b = 1; b < 256; ++b) start[b] = start[b - 1] + counts[b - 1];
    for (uint32_t i = 0; i < block_.size(); ++i) next_[start[block_[i]]++] = i;
    uint32_t position = next_[origin];
    int same = 0;
    int last = -1;
    for (size_t i = 0; i < block_.size(); ++i) {
      const uint8_t byte = block_[position];
      position = next_[position];
      if (same == 4) {
        output_.append(byte, static_cast<char>(last));
        same = 0;
        last = -1;
        continue;
      }
      same = byte == last ? same + 1 : 1;
      last = byte;
      output_.push_back(static_cast<char>(byte));
    }
    return true;
  }

  RangeInput input_;
  BitInput bits_;
  std::vector<uint8_t> block_;
  std::vector<uint32_t> next_;
  std::string output_;
  size_t served_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeNsisBzip2Decoder(ByteSource& source, uint64_t offset, uint64_t end) {
  return std::make_unique<NsisBzip2Decoder>(source, offset, end);
}

}  // namespace qws::scan
