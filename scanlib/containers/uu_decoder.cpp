/*
 * Finds uuencoded, xxencoded and begin-base64 files in a text and decodes each as a member.
 * VisitUuBlocks makes one pass through LineSplitter to record where each begin line starts and
 * what it names, up to kMaxBlocks. It then replays the text from each recorded offset, skips the
 * begin line, and decodes data lines until "end" or "====", pushing each line's bytes to the sink
 * as soon as they are decoded. A classic block's alphabet is chosen from its first non-empty data
 * line and kept for the rest. LineSplitter keeps its state across Feed calls, so lines split
 * between replay chunks come out whole.
 */
#include "scanlib/containers/uu_decoder.h"

#include <cctype>
#include <vector>

#include "base/u16.h"
#include "scanlib/containers/mime_header.h"
#include "scanlib/containers/text_lines.h"
#include "scanlib/containers/transfer_decoder.h"

namespace qws::scan {
namespace {

constexpr size_t kMaxBlocks = 10000;  // the engine's member limit ends a walk there anyway

enum class Kind { kUnknown, kUu, kXx, kBase64 };

// Characters a base64 data line may hold, including padding and blanks; any other character marks
// the block as broken.
constexpr std::string_view kBase64Line = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t";
constexpr char kXxAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A value is the character's index in kXxAlphabet; any other character gives -1.
int XxValue(char c) {
  for (int i = 0; i < 64; ++i)
    if (kXxAlphabet[i] == c) return i;
  return -1;
}
// Space through backtick map to c - 32, masked to six bits, so backtick (64) reads as 0 just like
// space. For example, 'M' (77) gives 45.
int UuValue(char c) { return c >= ' ' && c <= '`' ? (c - ' ') & 63 : -1; }
int ValueOf(Kind kind, char c) { return kind == Kind::kXx ? XxValue(c) : UuValue(c); }

// A data line's length character must match the characters that follow it (an encoder may add
// one, a checksum), in the alphabet it is read in.
bool Fits(Kind kind, std::string_view line) {
  const int length = ValueOf(kind, line[0]);
  if (length < 0) return false;
  // One length character plus four characters per three bytes, rounded up: a length of 45 expects
  // 1 + 15 * 4 = 61 characters, or 62 with a checksum.
  const size_t expected = 1 + static_cast<size_t>(length + 2) / 3 * 4;
  if (line.size() != expected && line.size() != expected + 1) return false;
  // This includes the length character itself.
  for (const char c : line)
    if (ValueOf(kind, c) < 0) return false;
  return true;
}

// Which of uuencode and xxencode wrote the first data line: the one whose alphabet and length
// character fit it; else xxencode when it has the lower case letters uuencode never writes.
Kind KindOf(std::string_view line) {
  // When exactly one alphabet fits, it decides; when both or neither fit, the lower case test
  // below settles it.
  const bool uu = Fits(Kind::kUu, line), xx = Fits(Kind::kXx, line);
  if (uu != xx) return uu ? Kind::kUu : Kind::kXx;
  for (const char c : line)
    if (std::islower(static_cast<unsigned char>(c))) return Kind::kXx;
  return Kind::kUu;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Decodes one data line; false when it is none (the block ended without its "end").
bool DecodeLine(Kind kind, std::string_view line, std::string& out) {
  if (line.empty()) return true;  // a zero-length line whose length character was stripped
  const int length = ValueOf(kind, line[0]);
  if (length < 0) return false;
  uint32_t bits = 0;
  int count = 0;
  // The caller clears out before each line, so out.size() counts only this line's bytes. The loop
  // runs until length bytes are out and no partial group of four is left.
  for (size_t i = 1; static_cast<int>(out.size()) < length || count; ++i) {
    // Trailing spaces are often stripped in transit: missing characters count as zeros.
    const int value = i < line.size() ? ValueOf(kind, line[i]) : 0;
    if (value < 0) return false;
    bits = bits << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      // Four characters give 24 bits, emitted as up to three bytes from the top. With length 2,
      // only the top two bytes of the first group are kept.
      for (int shift = 16; shift >= 0 && static_cast<int>(out.size()) < length; shift -= 8)
        out.push_back(static_cast<char>(bits >> shift));
      bits = 0;
      count = 0;
    }
    if (i > 4 * 64) return false;
  }
  return true;
}

struct Found {
  uint64_t offset = 0;  // where the begin line begins
  UuBegin begin;
};

}  // namespace

// The mode must be three or four octal digits followed by a space, and the trimmed name must not
// be empty; for example, "begin 644 a.txt" gives the name "a.txt" with base64 false.
std::optional<UuBegin> ParseUuBegin(std::string_view line) {
  UuBegin result;
  if (line.substr(0, 13) == "begin-base64 ") {
    result.base64 = true;
    line.remove_prefix(13);
  } else if (line.substr(0, 6) == "begin ") {
    line.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '7') ++digits;
  // The check digits < line.size() guarantees a character follows the digits before it is compared
  // with ' '.
  if (digits < 3 || digits > 4 || digits >= line.size() || line[digits] != ' ') return std::nullopt;
  const std::string_view name = Trim(line.substr(digits + 1));
  if (name.empty()) return std::nullopt;
  result.name = name;
  return result;
}

bool LineSplitter::Feed(const char* data, size_t length, const LineSink& sink) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    // fed_ counts every byte, line breaks included, so line_start_ stays a true offset into the
    // stream.
    const uint64_t at = fed_++;
    // A CR followed by LF is one break; after_cr_ is a member, so a pair split across two Feed
    // calls is still joined.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    // For an empty line, the start recorded here is the break character itself.
    if (at_start_) {
      line_start_ = at;
      at_start_ = false;
    }
    if (c == '\n' || c == '\r') {
      after_cr_ = c == '\r';
      pending_ = false;
      at_start_ = true;
      const bool go_on = sink(line_);
      line_.clear();
      if (!go_on) return false;
      continue;
    }
    pending_ = true;
    // Bytes beyond kMaxLine are dropped from the line but still counted in fed_.
    if (line_.size() < TextLines::kMaxLine) line_.push_back(c);
  }
  return true;
}

// Hands over a last line that has no break after it; a stream ending in a break adds nothing.
bool LineSplitter::Finish(const LineSink& sink) {
  if (!pending_) return true;
  pending_ = false;
  const bool go_on = sink(line_);
  line_.clear();
  return go_on;
}

bool VisitUuBlocks(const TextReplay& replay, std::u16string_view prefix, MemberVisitor& visitor) {
  std::vector<Found> found;
  {
    LineSplitter lines;
    const LineSplitter::LineSink find = [&](std::string_view line) {
      if (line.size() > 5 && line[0] == 'b')
        if (auto begin = ParseUuBegin(line)) found.push_back({lines.line_start(), std::move(*begin)});
      // Returning false stops the splitter once kMaxBlocks begin lines are found.
      return found.size() < kMaxBlocks;
    };
    replay(0, [&](const char* data, size_t length) { return lines.Feed(data, length, find); });
    lines.Finish(find);
  }
  for (const Found& block : found) {
    Member member{std::u16string(prefix) + Utf8ToU16(CharsetToUtf8("", block.begin.name)), std::nullopt, {}};
    const auto read = [&](const BlockSink& sink) {
      LineSplitter lines;
      // The replay starts at the begin line itself, so the first line handed over is skipped.
      bool begun = false;
      Kind kind = block.begin.base64 ? Kind::kBase64 : Kind::kUnknown;
      TransferDecoder base64(TransferEncoding::kBase64);
      std::string out;
      enum { kOpen, kEnded, kBroken, kStopped } state = kOpen;
      const LineSplitter::LineSink decode = [&](std::string_view line) {
        if (!begun) {  // the begin line
          begun = true;
          return true;
        }
        // Clearing out here is what DecodeLine's use of out.size() relies on.
        out.clear();
        if (kind == Kind::kBase64) {
          if (Trim(line) == "====") {
            state = base64.Finish(out) ? kEnded : kBroken;
          } else if (line.find_first_not_of(kBase64Line) != std::string_view::npos) {
            state = kBroken;  // not base64: the block ended without its "===="
          } else {
            base64.Feed(line, out);
          }
        } else if (Trim(line) == "end") {
          state = kEnded;
        } else {
          // A classic block's kind is fixed by its first non-empty data line; blank lines before
          // it are decoded as uuencode.
          if (kind == Kind::kUnknown && !line.empty()) kind = KindOf(line);
          if (!DecodeLine(kind == Kind::kUnknown ? Kind::kUu : kind, line, out)) state = kBroken;
        }
        if (!out.empty() && !sink(out.data(), out.size())) state = kStopped;
        // Any change of state returns false, which ends the replay at once.
        return state == kOpen;
      };
      replay(block.offset, [&](const char* data, size_t length) { return lines.Feed(data, length, decode); });
      // Finish runs only while the block is still open, so a last line without a break can still
      // close it.
      if (state == kOpen) lines.Finish(decode);
      if (state == kStopped) return MemberStatus::kStopped;
      if (state == kEnded) return MemberStatus::kOk;
      // A block still open after the whole text has no "end" line.
      member.detail = state == kBroken ? "the encoded file has a line that is no encoded data"
                                       : "the encoded file has no end line";
      return MemberStatus::kDamaged;
    };
    if (!visitor.Visit(member, read)) return false;
  }
  return true;
}

}  // namespace qws::scan
