// TNEF streams (winmail.dat): the attachments a mail client packed with their data
// (attAttachData), names (attAttachTitle, or the long file name among their MAPI properties)
// and, for an attached message, its own TNEF stream, which the engine opens in turn.
#include <algorithm>
#include <vector>

#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/mime_header.h"

namespace qws::scan {
namespace {

// Matches the stream's first four bytes read little-endian. Two more bytes follow before the first
// attribute, which is why Recognises wants 6 bytes and Walk starts at offset 6.
constexpr uint32_t kSignature = 0x223E9F78;
// Attributes of any other level are skipped by Walk.
constexpr uint8_t kAttachmentLevel = 2;
constexpr uint32_t kAttachRenddata = 0x00069002;  // opens each attachment
// The attachment's bytes; like every attribute's value, they are followed by a two-byte checksum.
constexpr uint32_t kAttachData = 0x0006800F;
constexpr uint32_t kAttachTitle = 0x00018010;
constexpr uint32_t kAttachment = 0x00069005;  // the attachment's MAPI properties
constexpr uint16_t kLongFileName = 0x3707;
constexpr uint16_t kAttachDataObject = 0x3701;
constexpr uint16_t kString8 = 0x001E, kUnicode = 0x001F, kBinary = 0x0102, kObject = 0x000D;
// Titles and long names are read up to this many bytes, so that a huge name attribute costs no
// more memory than this.
constexpr size_t kMaxName = 1024;
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kObjectIid = 16;  // an object value begins with its interface's GUID

// Little-endian value of the first `bytes` bytes of p (at most 4), built from the last byte down:
// bytes 01 02 give 0x0201.
uint32_t Le(const char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<uint8_t>(p[i]);
  return value;
}

// A span of the source; present tells an empty span from no span at all.
struct Range {
  uint64_t offset = 0, length = 0;
  bool present = false;
};

// What is gathered for one attachment until the next attAttachRenddata, or the end of the stream,
// has emit hand it over.
struct Attachment {
  Range data, object;
  uint16_t checksum = 0;
  std::u16string title, long_name;
};

// Keeps the bytes up to the first NUL (all of them when there is none) and converts them through
// CharsetToUtf8 and Utf8ToU16.
std::u16string EightBitName(std::string bytes) {
  bytes.resize(std::min(bytes.find('\0'), bytes.size()));
  return Utf8ToU16(CharsetToUtf8("", bytes));
}

// Reads pairs of bytes little-endian up to the first zero unit; an odd last byte is dropped.
std::u16string Utf16Name(const std::string& bytes) {
  std::u16string name;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(Le(&bytes[i], 2));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

// Reads the MAPI properties of an attachment within [at, end) for its long name and an attached
// message; stops at the first property it cannot size.
void ReadProperties(ByteSource& source, uint64_t at, uint64_t end, Attachment& attachment) {
  // take and skip both refuse to move past end, so a count or length larger than the range stops
  // the reading instead of running beyond it.
  char field[8];
  const auto take = [&](int bytes, uint32_t& value) {
    if (end - at < static_cast<uint64_t>(bytes) || !ReadExact(source, at, field, bytes)) return false;
    value = Le(field, bytes);
    at += bytes;
    return true;
  };
  const auto skip = [&](uint64_t bytes) {
    if (end - at < bytes) return false;
    at += bytes;
    return true;
  };
  uint32_t count = 0;
  if (!take(4, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, id = 0;
    if (!take(2, type) || !take(2, id)) return;
    if (id >= 0x8000) {  // a named property: its GUID and its name or number
      uint32_t kind = 0, length = 0;
      if (!skip(16) || !take(4, kind) || !take(4, length)) return;
      // With kind 0, the four bytes read as length were the whole identifier. Otherwise a name of
      // length bytes follows, padded up to a multiple of four: 5 becomes 8.
      if (kind != 0 && !skip((uint64_t{length} + 3) & ~uint64_t{3})) return;
    }
    // Multi-valued and variable-sized types carry a value count first; every other type has
    // exactly one value.
    const bool multiple = type & 0x1000;
    const uint32_t base = type & 0x0FFF;
    const bool variable = base == kString8 || base == kUnicode || base == kBinary || base == kObject;
    uint32_t values = 1;
    if ((multiple || variable) && !take(4, values)) return;
    for (uint32_t v = 0; v < values; ++v) {
      if (!variable) {
        uint64_t size = 0;
        switch (base) {
          // Fixed-size types are skipped by their size; a type not listed cannot be sized, so the
          // rest of the properties is given up.
          case 0x0001: case 0x0002: case 0x0003: case 0x0004: case 0x000A: case 0x000B: size = 4; break;
          case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040: size = 8; break;
          case 0x0048: size = 16; break;
          default: return;
        }
        if (!skip(size)) return;
        continue;
      }
      uint32_t length = 0;
      // A value's length is checked against the range before anything is read or skipped.
      if (!take(4, length) || end - at < length) return;
      if (id == kLongFileName && (base == kString8 || base == kUnicode) && v == 0) {
        // Only the first value of the long name is kept, read up to kMaxName bytes.
        std::string bytes(std::min<size_t>(length, kMaxName), '\0');
        if (!ReadExact(source, at, bytes.data(), bytes.size())) return;
        attachment.long_name = base == kUnicode ? Utf16Name(bytes) : EightBitName(bytes);
      }
      // The object's value, after its leading GUID, is the attached message; a value no longer
      // than the GUID is ignored.
      if (id == kAttachDataObject && base == kObject && v == 0 && length > kObjectIid)
        attachment.object = {at + kObjectIid, length - kObjectIid, true};
      // Values are padded to four bytes: a length of 10 skips 12.
      if (!skip((uint64_t{length} + 3) & ~uint64_t{3})) return;
    }
  }
}

// Streams the range to sink in blocks of at most kBlock bytes, adding each byte into a 16-bit sum
// that wraps when sum is given. A failed read gives kDamaged, and a sink that refuses more gives
// kStopped.
MemberStatus ReadRange(ByteSource& source, const Range& range, const BlockSink& sink, uint16_t* sum) {
  std::string block(static_cast<size_t>(std::min<uint64_t>(kBlock, range.length)), '\0');
  for (uint64_t done = 0; done < range.length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), range.length - done));
    if (!ReadExact(source, range.offset + done, block.data(), want)) return MemberStatus::kDamaged;
    done += want;
    if (sum)
      for (size_t i = 0; i < want; ++i) *sum = static_cast<uint16_t>(*sum + static_cast<uint8_t>(block[i]));
    if (!sink(block.data(), want)) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

class TnefReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "TNEF"; }

  bool Recognises(std::string_view head) const override { return head.size() >= 6 && Le(head.data(), 4) == kSignature; }

  // Each attribute is a level byte, a 4-byte id, a 4-byte length, the value and a 2-byte checksum.
  // Only attachment-level attributes are looked at, and each attAttachRenddata closes the open
  // attachment and begins another.
  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    const uint64_t size = source.size();
    uint64_t at = 6;
    int number = 0;
    std::optional<Attachment> open;
    // Hands over the open attachment, if there is one, and clears it; it returns false when the
    // visitor stops the walk. The long name wins over the title, and with neither the attachment
    // is named by its count, as in "attachment 3". The data and an attached message are visited as
    // two members under the same name.
    const auto emit = [&]() {
      if (!open) return true;
      const Attachment attachment = std::move(*open);
      open.reset();
      ++number;
      std::u16string name = !attachment.long_name.empty() ? attachment.long_name : attachment.title;
      if (name.empty()) name = u"attachment " + Utf8ToU16(std::to_string(number));
      if (attachment.data.present) {
        Member member{name, attachment.data.length, {}};
        const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
          uint16_t sum = 0;
          const MemberStatus status = ReadRange(source, attachment.data, sink, &sum);
          // The checksum is judged only after all of the data has reached the sink.
          if (status != MemberStatus::kOk || sum == attachment.checksum) return status;
          member.detail = "the attachment's checksum does not match its data";
          return MemberStatus::kDamaged;
        });
        if (!go_on) return false;
      }
      if (attachment.object.present) {
        Member member{name, attachment.object.length, {}};
        if (!visitor.Visit(member, [&](const BlockSink& sink) { return ReadRange(source, attachment.object, sink, nullptr); }))
          return false;
      }
      return true;
    };
    char fixed[9];
    while (at < size) {
      // The nine fixed bytes and the two-byte checksum must still remain.
      if (size - at < sizeof fixed + 2 || !ReadExact(source, at, fixed, sizeof fixed))
        return {WalkEnd::kDamaged, "the stream ends inside an attribute"};
      const uint8_t level = static_cast<uint8_t>(fixed[0]);
      const uint32_t id = Le(fixed + 1, 4);
      const uint64_t length = Le(fixed + 5, 4);
      const uint64_t data = at + sizeof fixed;
      // data never exceeds size here, so the subtraction cannot wrap. What was gathered so far is
      // still emitted before the damage is reported.
      if (size - data < length + 2) {
        emit();
        return {WalkEnd::kDamaged, "an attribute's length runs past the end of the stream"};
      }
      // Steps past the value and its checksum.
      at = data + length + 2;
      if (level != kAttachmentLevel) continue;
      if (id == kAttachRenddata) {
        if (!emit()) return {WalkEnd::kStopped, {}};
        open.emplace();
        continue;
      }
      if (!open) open.emplace();  // attributes before any attAttachRenddata still belong to one
      if (id == kAttachData) {
        char sum[2];
        // The stored checksum is read now; ReadRange later sums the data to compare with it.
        if (!ReadExact(source, data + length, sum, 2)) return {WalkEnd::kDamaged, "the stream cannot be read"};
        open->data = {data, length, true};
        open->checksum = static_cast<uint16_t>(Le(sum, 2));
      } else if (id == kAttachTitle) {
        std::string bytes(static_cast<size_t>(std::min<uint64_t>(length, kMaxName)), '\0');
        if (!ReadExact(source, data, bytes.data(), bytes.size())) return {WalkEnd::kDamaged, "the stream cannot be read"};
        open->title = EightBitName(bytes);
      } else if (id == kAttachment) {
        // Damage inside the properties only stops their reading; the walk goes on with the next
        // attribute.
        ReadProperties(source, data, data + length, *open);
      }
    }
    // The last attachment has no attAttachRenddata after it, so it is emitted here.
    if (!emit()) return {WalkEnd::kStopped, {}};
    return {};
  }
};

}  // namespace

// One reader, built on first use, is returned to every caller.
const ContainerReader& TnefContainer() {
  static const TnefReader reader;
  return reader;
}

}  // namespace qws::scan
