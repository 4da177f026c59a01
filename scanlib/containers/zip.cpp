// ZIP archives, read through their central directory (ZIP64's records and fields included);
// each member's packed bytes found through its local header and decoded as a stream
// (zip_methods.cpp). Sizes come from the directory, so members written with data descriptors
// (in streaming mode) read the same as the others.
#include <algorithm>
#include <cstring>

#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/zip_input.h"
#include "scanlib/containers/zip_methods.h"

namespace qws::scan {
namespace {

constexpr uint32_t kLocalMagic = 0x04034b50;
constexpr uint32_t kCentralMagic = 0x02014b50;
constexpr uint32_t kEndMagic = 0x06054b50;
constexpr uint32_t kZip64EndMagic = 0x06064b50;
constexpr uint32_t kZip64LocatorMagic = 0x07064b50;
constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64EndRecord = 56;
constexpr size_t kCentralRecord = 46;
constexpr size_t kLocalRecord = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kStrongEncryptionFlag = 0x0040;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kAesExtra = 0x9901;
constexpr uint16_t kAesMethod = 99;
constexpr uint32_t kStated64 = 0xFFFFFFFF;  // "the value is in the ZIP64 field"

uint16_t U16At(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t U32At(const char* p) { return U16At(p) | static_cast<uint32_t>(U16At(p + 2)) << 16; }
uint64_t U64At(const char* p) { return U32At(p) | static_cast<uint64_t>(U32At(p + 4)) << 32; }

std::u16string NameOf(const std::string& raw, bool utf8) {
  if (utf8) return Utf8ToU16(raw);
  std::u16string name;  // code page 437 is shown as Latin-1 beyond ASCII
  for (char c : raw) name.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return name;
}

struct Entry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  std::string encryption;  // how the member is encrypted; empty when it is not
};

// Reads the extra fields of a directory entry: ZIP64's sizes and offset (each present only
// when its 32-bit field says so, in this order) and WinZip's AES. False when they are broken.
bool ReadExtra(std::string_view extra, Entry& entry) {
  bool zip64_seen = false;
  while (extra.size() >= 4) {
    const uint16_t id = U16At(extra.data());
    const size_t length = U16At(extra.data() + 2);
    if (extra.size() - 4 < length) return false;
    std::string_view field = extra.substr(4, length);
    extra.remove_prefix(4 + length);
    if (id == kZip64Extra && !zip64_seen) {
      zip64_seen = true;
      for (uint64_t* value : {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
        if (*value != kStated64) continue;
        if (field.size() < 8) return false;
        *value = U64At(field.data());
        field.remove_prefix(8);
      }
    } else if (id == kAesExtra && length >= 7) {
      static const char* const kBits[] = {"AES", "AES-128", "AES-192", "AES-256"};
      const uint8_t strength = static_cast<uint8_t>(field[4]);
      entry.encryption = std::string(kBits[strength <= 3 ? strength : 0]) + " encryption (WinZip AE-" +
                         std::to_string(U16At(field.data())) + ")";
    }
  }
  // Values that still say "in the ZIP64 field" lack it.
  return entry.size != kStated64 && entry.compressed_size != kStated64 && entry.local_header_offset != kStated64;
}

std::string EncryptionOf(const Entry& entry) {
  if (!(entry.flags & kEncryptedFlag)) return {};
  if (entry.method == kAesMethod) return entry.encryption.empty() ? "AES encryption" : entry.encryption;
  if (entry.flags & kStrongEncryptionFlag) return "PKWARE strong encryption";
  return "traditional PKWARE encryption";
}

MemberStatus ReadMember(ByteSource& source, const Entry& entry, const BlockSink& sink, std::string& detail) {
  char local[kLocalRecord];
  if (!ReadExact(source, entry.local_header_offset, local, kLocalRecord) || U32At(local) != kLocalMagic) {
    detail = "the member's local header is missing";
    return MemberStatus::kDamaged;
  }
  const uint64_t data_offset =
      entry.local_header_offset + kLocalRecord + U16At(local + 26) + static_cast<uint64_t>(U16At(local + 28));
  if (data_offset > source.size() || entry.compressed_size > source.size() - data_offset) {
    detail = "the member's data lies past the archive's end";
    return MemberStatus::kDamaged;
  }
  PackedInput input(source, data_offset, entry.compressed_size);
  return DecodeZipMember(entry.method, entry.flags, entry.compressed_size, entry.size, input, sink, detail);
}

struct Directory {
  uint64_t count = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t end = 0;  // where the records after it begin
};

// Finds the central directory through the end record, and ZIP64's locator and record before
// it when they are there.
std::optional<Directory> FindDirectory(ByteSource& source, std::string& detail) {
  const uint64_t size = source.size();
  detail = "the archive has no directory";
  if (size < kEndRecord) return std::nullopt;
  const size_t tail_length = static_cast<size_t>(std::min<uint64_t>(size, kEndRecord + kMaxComment));
  std::string tail(tail_length, '\0');
  if (!ReadExact(source, size - tail_length, tail.data(), tail_length)) return std::nullopt;
  size_t end = std::string::npos;
  for (size_t i = tail_length - kEndRecord + 1; i-- > 0;) {
    if (U32At(&tail[i]) == kEndMagic) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return std::nullopt;
  detail = "the archive's directory cannot be read";
  const char* record = &tail[end];
  Directory directory{U16At(record + 10), U32At(record + 16), U32At(record + 12), size - tail_length + end};
  char locator[kZip64Locator];
  if (directory.end >= kZip64Locator &&
      ReadExact(source, directory.end - kZip64Locator, locator, kZip64Locator) &&
      U32At(locator) == kZip64LocatorMagic) {
    const uint64_t zip64_offset = U64At(locator + 8);
    char zip64[kZip64EndRecord];
    if (zip64_offset > directory.end - kZip64Locator ||
        directory.end - kZip64Locator - zip64_offset < kZip64EndRecord ||
        !ReadExact(source, zip64_offset, zip64, kZip64EndRecord) || U32At(zip64) != kZip64EndMagic)
      return std::nullopt;
    directory = {U64At(zip64 + 32), U64At(zip64 + 48), U64At(zip64 + 40), zip64_offset};
  }
  if (directory.offset > directory.end || directory.size > directory.end - directory.offset) return std::nullopt;
  return directory;
}

class ZipReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "ZIP"; }

  bool Recognises(std::string_view head) const override {
    return head.size() >= 4 && U32At(head.data()) == kLocalMagic;
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    std::string problem;
    const std::optional<Directory> directory = FindDirectory(source, problem);
    if (!directory) return {WalkEnd::kDamaged, problem};
    const WalkResult broken_directory{WalkEnd::kDamaged, "the archive's directory cannot be read"};

    // The directory is read entry by entry as the walk goes: nothing is held for entries ahead.
    // Each entry takes at least a fixed record, so its count cannot make the walk longer.
    uint64_t offset = directory->offset;
    const uint64_t limit = directory->offset + directory->size;
    char fixed[kCentralRecord];
    std::string variable;
    for (uint64_t i = 0; i < directory->count; ++i) {
      if (limit - offset < kCentralRecord || !ReadExact(source, offset, fixed, kCentralRecord) ||
          U32At(fixed) != kCentralMagic)
        return broken_directory;
      const size_t name_length = U16At(fixed + 28), extra_length = U16At(fixed + 30);
      const uint64_t record_length = kCentralRecord + name_length + extra_length + U16At(fixed + 32);
      if (limit - offset < record_length) return broken_directory;
      variable.resize(name_length + extra_length);
      if (!ReadExact(source, offset + kCentralRecord, variable.data(), variable.size())) return broken_directory;
      offset += record_length;
      Entry entry;
      entry.flags = U16At(fixed + 8);
      entry.method = U16At(fixed + 10);
      entry.compressed_size = U32At(fixed + 20);
      entry.size = U32At(fixed + 24);
      entry.local_header_offset = U32At(fixed + 42);
      if (!ReadExtra(std::string_view(variable).substr(name_length), entry)) return broken_directory;
      Member member{NameOf(variable.substr(0, name_length), entry.flags & kUtf8Flag), entry.size, {}};
      if (!member.name.empty() && (member.name.back() == u'/' || member.name.back() == u'\\')) continue;
      const std::string encryption = EncryptionOf(entry);
      if (!encryption.empty()) {
        member.detail = encryption;
      } else if (!ZipMethodDecoded(entry.method)) {
        member.detail = ZipMethodName(entry.method);
      }
      const MemberRead read = [&](const BlockSink& sink) {
        if (!encryption.empty()) return MemberStatus::kEncrypted;
        if (!member.detail.empty()) return MemberStatus::kUnsupported;
        return ReadMember(source, entry, sink, member.detail);
      };
      if (!visitor.Visit(member, read)) return {WalkEnd::kStopped, {}};
    }
    return {};
  }
};

}  // namespace

const ContainerReader& ZipContainer() {
  static const ZipReader reader;
  return reader;
}

}  // namespace qws::scan
