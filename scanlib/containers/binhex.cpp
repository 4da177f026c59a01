// BinHex 4.0 files: after their "(This file must be converted ..." line, a Mac file in
// 6-bit characters between two ':', run-length coded; its header names it, and its data and
// resource forks are the members, each checked against its CRC.
#include <algorithm>
#include <array>
#include <cctype>

#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/mime_header.h"

namespace qws::scan {
namespace {

// "... with BinHex 4.0)" in most writers; macutils writes "; you knew that already.)".
constexpr std::string_view kMark = "(This file must be converted";
constexpr size_t kBlankScope = 256;
constexpr size_t kBlock = 64 * 1024;
constexpr uint8_t kRun = 0x90;

constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}();

// Where the mark's line begins in `head`: the first line that is not blank (a BinHex part of a
// mail begins so too); npos when it is no mark.
size_t FindMark(std::string_view head) {
  size_t at = 0;
  while (at < head.size() && at < kBlankScope && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  return head.substr(at, kMark.size()) == kMark ? at : std::string_view::npos;
}

uint16_t CrcStep(uint16_t crc, uint8_t byte) {  // CRC-16/XMODEM, as BinHex checks it
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  return crc;
}

// The decoded bytes, one after another.
class Decoder {
 public:
  Decoder(ByteSource& source, uint64_t at) : source_(source), at_(at) {}

  // The next byte; false at the closing ':' (or the end of the source, or a character outside
  // the alphabet: then broken()).
  bool Next(uint8_t& byte) {
    for (;;) {
      if (repeat_) {
        --repeat_;
        byte = last_;
        return true;
      }
      uint8_t raw;
      if (!Raw(raw)) return false;
      if (raw != kRun) {
        last_ = byte = raw;
        return true;
      }
      uint8_t count;
      if (!Raw(count)) return false;
      if (count == 0) {
        last_ = byte = kRun;
        return true;
      }
      repeat_ = count - 1;  // the byte before makes one of the run's `count`
    }
  }
  bool broken() const { return broken_; }

 private:
  // The next byte before run-length decoding.
  bool Raw(uint8_t& byte) {
    while (bits_count_ < 8) {
      const int c = Char();
      if (c < 0) return false;
      bits_ = (bits_ << 6 | static_cast<uint32_t>(c)) & 0xFFFFFF;
      bits_count_ += 6;
    }
    bits_count_ -= 8;
    byte = static_cast<uint8_t>(bits_ >> bits_count_);
    return true;
  }
  int Char() {
    for (;;) {
      if (ended_) return -1;
      if (pos_ == block_.size()) {
        block_.resize(kBlock);
        block_.resize(source_.Read(at_, block_.data(), kBlock));
        at_ += block_.size();
        pos_ = 0;
        if (block_.empty()) {
          ended_ = broken_ = true;
          return -1;
        }
      }
      const char c = block_[pos_++];
      if (c == ':') {
        ended_ = true;
        return -1;
      }
      if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
      const int value = kValues[static_cast<uint8_t>(c)];
      if (value < 0) {
        ended_ = broken_ = true;
        return -1;
      }
      return value;
    }
  }
  ByteSource& source_;
  uint64_t at_;
  std::string block_;
  size_t pos_ = 0;
  uint32_t bits_ = 0;
  int bits_count_ = 0;
  uint8_t last_ = 0;
  int repeat_ = 0;
  bool ended_ = false, broken_ = false;
};

class BinHexReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "BinHex"; }

  bool Recognises(std::string_view head) const override { return FindMark(head) != std::string_view::npos; }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    std::string head(static_cast<size_t>(std::min<uint64_t>(source.size(), kBlock)), '\0');
    if (!ReadExact(source, 0, head.data(), head.size())) return {WalkEnd::kDamaged, "the file cannot be read"};
    const size_t mark = FindMark(head);
    const size_t colon = mark == std::string::npos ? mark : head.find(':', mark + kMark.size());
    if (colon == std::string::npos) return {WalkEnd::kDamaged, "the file has no encoded data"};
    Decoder decoder(source, colon + 1);
    uint16_t crc = 0;
    const auto take = [&](size_t count, std::string& into) {
      for (uint8_t byte; into.size() < count;) {
        if (!decoder.Next(byte)) return false;
        crc = CrcStep(crc, byte);
        into.push_back(static_cast<char>(byte));
      }
      return true;
    };
    const auto check = [&] {  // the CRC that follows a part, against the one computed
      const uint16_t computed = crc;
      std::string stored;
      const bool read = take(2, stored);
      crc = 0;
      return read && computed == static_cast<uint16_t>(static_cast<uint8_t>(stored[0]) << 8 | static_cast<uint8_t>(stored[1]));
    };
    const auto be32 = [](const std::string& bytes, size_t at) {
      uint32_t value = 0;
      for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
      return value;
    };
    std::string length, header;
    if (!take(1, length)) return {WalkEnd::kDamaged, "the header is cut short"};
    const size_t name_length = static_cast<uint8_t>(length[0]);
    if (!take(name_length + 1 + 4 + 4 + 2 + 4 + 4, header)) return {WalkEnd::kDamaged, "the header is cut short"};
    const bool header_ok = check();
    const std::u16string name = name_length ? Utf8ToU16(CharsetToUtf8("", header.substr(0, name_length))) : u"data";
    const uint32_t fork_lengths[2] = {be32(header, name_length + 11), be32(header, name_length + 15)};
    for (int fork = 0; fork < 2; ++fork) {
      const uint64_t fork_length = fork_lengths[fork];
      if (fork == 1 && fork_length == 0) break;
      Member member{fork == 0 ? name : name + u" (resource fork)", fork_length, {}};
      uint64_t done = 0;
      bool short_data = false, checked = false;
      // Passes the fork's bytes to the sink (none: skips them); false when the sink stopped.
      const auto pass = [&](const BlockSink* sink) {
        std::string block;
        while (done < fork_length) {
          uint8_t byte;
          if (!decoder.Next(byte)) {
            short_data = true;
            break;
          }
          crc = CrcStep(crc, byte);
          ++done;
          if (!sink) continue;
          block.push_back(static_cast<char>(byte));
          if (block.size() == kBlock && !(*sink)(block.data(), block.size())) return false;
          if (block.size() == kBlock) block.clear();
        }
        return !sink || block.empty() || (*sink)(block.data(), block.size());
      };
      const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
        if (!pass(&sink)) return MemberStatus::kStopped;
        checked = true;
        if (short_data) {
          member.detail = decoder.broken() ? "the encoded data is broken" : "the encoded data is cut short";
        } else if (!check()) {
          member.detail = fork == 0 ? "the data fork's CRC does not match" : "the resource fork's CRC does not match";
        } else if (!header_ok) {
          member.detail = "the header's CRC does not match";
        }
        return member.detail.empty() ? MemberStatus::kOk : MemberStatus::kDamaged;
      });
      if (!go_on) return {WalkEnd::kStopped, {}};
      if (!checked) {  // what the visitor left unread, to come to the next fork
        pass(nullptr);
        if (!short_data) check();
      }
      if (short_data) return {WalkEnd::kDamaged, "the encoded data ends inside a fork"};
    }
    return {};
  }
};

}  // namespace

const ContainerReader& BinHexContainer() {
  static const BinHexReader reader;
  return reader;
}

}  // namespace qws::scan
