// RTF documents' embedded objects: each \objdata destination's hex (and \bin raw) data, its
// OLE1 wrapping taken off: a packaged file (class "Package") is the member itself, any other
// object its native data (mostly an OLE2 compound file, which the engine opens in turn).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/mime_header.h"

namespace qws::scan {
namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kHeadBytes = 64 * 1024;  // decoded bytes enough for any OLE1 and package header
constexpr size_t kMaxObjects = 10000;
constexpr uint32_t kEmbedded = 2;
constexpr uint16_t kPackagedFile = 3;
constexpr size_t kMaxString = 4096;
constexpr std::string_view kObjData = "\\objdata";

uint32_t Le(const char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<uint8_t>(p[i]);
  return value;
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class ByteReader {
 public:
  ByteReader(ByteSource& source, uint64_t at) : source_(source), at_(at) {}
  int Get() {
    if (pos_ == block_.size()) {
      block_.resize(kBlock);
      block_.resize(source_.Read(at_, block_.data(), kBlock));
      at_ += block_.size();
      pos_ = 0;
      if (block_.empty()) return -1;
    }
    return static_cast<uint8_t>(block_[pos_++]);
  }
  void Unget() { --pos_; }  // after a Get() that returned a byte
  uint64_t position() const { return at_ - block_.size() + pos_; }

 private:
  ByteSource& source_;
  uint64_t at_;
  std::string block_;
  size_t pos_ = 0;
};

enum class DataEnd { kClosed, kCut, kStopped };

// Decodes the \objdata destination that begins at `at` (just past its control word) to its
// closing brace: hex digits, with white space, other control words and groups in between
// skipped, and \binN's N raw bytes. `end`, when given, is set to where the reading ended.
DataEnd DecodeObjData(ByteSource& source, uint64_t at, const BlockSink& sink, uint64_t* end = nullptr) {
  ByteReader in(source, at);
  struct Where {
    ByteReader& in;
    uint64_t* end;
    ~Where() {
      if (end) *end = in.position();
    }
  } where{in, end};
  std::string out;
  const auto flush = [&] {
    const bool go_on = out.empty() || sink(out.data(), out.size());
    out.clear();
    return go_on;
  };
  int depth = 0, high = -1;
  for (int c; (c = in.Get()) >= 0;) {
    if (out.size() >= kBlock && !flush()) return DataEnd::kStopped;
    if (const int digit = HexDigit(c); digit >= 0) {
      if (high < 0) {
        high = digit;
      } else {
        out.push_back(static_cast<char>(high << 4 | digit));
        high = -1;
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth-- == 0) return flush() ? DataEnd::kClosed : DataEnd::kStopped;
    } else if (c == '\\') {
      std::string word;
      while ((c = in.Get()) >= 0 && std::isalpha(c) && word.size() < 32) word.push_back(static_cast<char>(c));
      if (c < 0) break;
      if (word.empty()) {
        if (c == '\'') in.Get(), in.Get();  // a \'hh character: text, not data
        continue;
      }
      uint64_t parameter = 0;
      bool has_parameter = false;
      if (c == '-') c = in.Get();
      for (int digits = 0; c >= '0' && c <= '9' && digits < 10; ++digits, c = in.Get()) {
        parameter = parameter * 10 + static_cast<uint64_t>(c - '0');
        has_parameter = true;
      }
      if (c >= 0 && c != ' ') in.Unget();
      if (word == "bin" && has_parameter) {
        for (uint64_t i = 0; i < parameter; ++i) {
          if ((c = in.Get()) < 0) break;
          out.push_back(static_cast<char>(c));
          if (out.size() >= kBlock && !flush()) return DataEnd::kStopped;
        }
      }
    }
  }
  return flush() ? DataEnd::kCut : DataEnd::kStopped;
}

// What one object holds: where its member's bytes lie in the decoded data, and its name.
struct Payload {
  uint64_t skip = 0;
  std::optional<uint64_t> length;  // to the end of the data when unknown
  std::u16string name;
};

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool U32(uint32_t& value) { return Fixed(4, value); }
  bool U16(uint32_t& value) { return Fixed(2, value); }
  bool Bytes(size_t length, std::string_view& value) {
    if (bytes_.size() - at_ < length) return false;
    value = bytes_.substr(at_, length);
    at_ += length;
    return true;
  }
  bool CString(std::string_view& value) {
    const size_t end = bytes_.find('\0', at_);
    if (end == std::string_view::npos || end - at_ > kMaxString) return false;
    value = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  // An OLE1 string: its length (with the terminating NUL), then its bytes.
  bool LengthString(std::string_view& value) {
    uint32_t length = 0;
    if (!U32(length) || length > kMaxString || !Bytes(length, value)) return false;
    value = value.substr(0, value.find('\0'));
    return true;
  }
  size_t at() const { return at_; }

 private:
  bool Fixed(int bytes, uint32_t& value) {
    if (bytes_.size() - at_ < static_cast<size_t>(bytes)) return false;
    value = Le(bytes_.data() + at_, bytes);
    at_ += bytes;
    return true;
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

std::u16string NameOf(std::string_view bytes) { return Utf8ToU16(CharsetToUtf8("", bytes)); }

std::string_view LastPart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Takes off the OLE1 wrapping; an object that has none is its data as it is.
Payload Unwrap(std::string_view head) {
  Cursor cursor(head);
  uint32_t version = 0, format = 0, native_size = 0;
  std::string_view class_name, topic, item;
  if (!cursor.U32(version) || !cursor.U32(format) || format != kEmbedded || !cursor.LengthString(class_name) ||
      !cursor.LengthString(topic) || !cursor.LengthString(item) || !cursor.U32(native_size))
    return {};
  Payload native{cursor.at(), native_size, {}};
  if (class_name != "Package") return native;
  // A packaged file: its label, the path it came from, its kind, the path it was copied to and
  // its bytes.
  uint32_t signature = 0, unused = 0, kind = 0, temp_length = 0, size = 0;
  std::string_view label, path, temp_path;
  if (!cursor.U16(signature) || !cursor.CString(label) || !cursor.CString(path) || !cursor.U16(unused) ||
      !cursor.U16(kind) || kind != kPackagedFile || !cursor.U32(temp_length) || temp_length > kMaxString ||
      !cursor.Bytes(temp_length, temp_path) || !cursor.U32(size))
    return native;
  temp_path = temp_path.substr(0, temp_path.find('\0'));
  std::string_view name = LastPart(label);
  if (name.empty()) name = LastPart(temp_path);
  if (name.empty()) name = LastPart(path);
  return {cursor.at(), std::min(size, native_size), NameOf(name)};
}

class RtfReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "RTF"; }

  // Word opens documents that begin "{\rt" whatever follows.
  bool Recognises(std::string_view head) const override { return head.substr(0, 4) == "{\\rt"; }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    int number = 0;
    std::string block;
    for (uint64_t at = 0; at < source.size();) {
      block.resize(kBlock);
      block.resize(source.Read(at, block.data(), kBlock));
      if (block.empty()) break;
      size_t found = block.find(kObjData);
      // A mark cut by the block's end is looked for again in the next block.
      if (found == std::string::npos || found + kObjData.size() >= block.size()) {
        if (at + block.size() >= source.size()) break;
        at += found == std::string::npos ? block.size() - kObjData.size() : found;
        continue;
      }
      const uint64_t data = at + found + kObjData.size();
      at = data;
      if (std::isalpha(static_cast<unsigned char>(block[found + kObjData.size()]))) continue;  // another word
      if (++number > static_cast<int>(kMaxObjects)) break;
      // The search goes on after the object's data: a mark inside it is part of it.
      if (!Object(source, data, number, visitor, at)) return {WalkEnd::kStopped, {}};
      at = std::max(at, data);
    }
    return {};
  }

 private:
  // Visits the object whose data begins at `data`; `data_end` is set to where its data ends.
  static bool Object(ByteSource& source, uint64_t data, int number, MemberVisitor& visitor, uint64_t& data_end) {
    std::string head;
    data_end = data;
    const DataEnd head_end = DecodeObjData(source, data, [&](const char* bytes, size_t length) {
      head.append(bytes, std::min(length, kHeadBytes - head.size()));
      return head.size() < kHeadBytes;
    }, &data_end);
    // Past the head the end is where the whole data ends: one reading more, unless it was short.
    if (head_end == DataEnd::kStopped) DecodeObjData(source, data, [](const char*, size_t) { return true; }, &data_end);
    const Payload payload = Unwrap(head);
    Member member{payload.name.empty() ? u"object " + Utf8ToU16(std::to_string(number)) : payload.name,
                  payload.length, {}};
    return visitor.Visit(member, [&](const BlockSink& sink) {
      uint64_t skipped = 0, pushed = 0;
      const DataEnd end = DecodeObjData(source, data, [&](const char* bytes, size_t length) {
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(length, payload.skip - skipped));
        skipped += skip;
        bytes += skip;
        length -= skip;
        if (payload.length) length = static_cast<size_t>(std::min<uint64_t>(length, *payload.length - pushed));
        pushed += length;
        if (length && !sink(bytes, length)) return false;
        return !payload.length || pushed < *payload.length;
      });
      if (payload.length ? pushed == *payload.length : end == DataEnd::kClosed) return MemberStatus::kOk;
      if (end == DataEnd::kStopped && (!payload.length || pushed < *payload.length)) return MemberStatus::kStopped;
      member.detail = "the object's data is cut short";
      return MemberStatus::kDamaged;
    });
  }
};

}  // namespace

const ContainerReader& RtfContainer() {
  static const RtfReader reader;
  return reader;
}

}  // namespace qws::scan
