/*
 * Checks the fingerprints derived from a byte source: an upper-case SHA-1 hash, a one-character
 * type taken from the first bytes, and a 16-digit hex field. That field holds the size for a
 * single object, or two CRC-32 values for a directory scan. Byte sources are built over strings in
 * memory, and a second constructor argument makes reads fail from that offset on, so the failure
 * results and the whole-content SHA-256 can be checked too. The helpers rebuild the expected
 * checksums on their own with zlib.
 */
#include "report/file_fingerprint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "base/crypto.h"
#include "base/u16.h"

namespace qws {
namespace {

// Formats a value as 16 zero-padded lower-case hex digits, the form the fingerprint field is
// compared against; 17 characters leave room for the terminating NUL.
std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// CRC-32 of the bytes with zlib, started from 0 as a fresh checksum; the size is narrowed to uInt,
// which the short buffers here fit.
uint32_t Crc(std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Lowest byte first, e.g. 3000 (0x0BB8) gives B8 0B 00 00, the size suffix appended to the head
// block below.
std::string LittleEndian32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// Bytes that vary along the buffer, so head and tail checksums differ, starting with "MZ" so the
// content is typed as an executable.
std::string Executable(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

std::string Text(const FileFingerprints& f) {
  return U16ToUtf8(f.hash) + " " + U16ToUtf8(std::u16string(1, f.type)) + " " +
         U16ToUtf8(f.fingerprint);
}

TEST(FileFingerprint, HashIsUpperCaseSha1AndTypeComesFromTheFirstBytes) {
  MemoryByteSource abc("abc");
  // Type 0 for content without the two-byte marker, and the size 3 written as 16 hex digits.
  EXPECT_EQ(Text(SingleObjectFingerprints(&abc)),
            "A9993E364706816ABA3E25717850C26C9CD0D89D 0 0000000000000003");
  // Only a text file's type and hash; no head/tail checksum.
  MemoryByteSource again("abc");
  EXPECT_EQ(Text(DirectoryScanFingerprints(&again)),
            "A9993E364706816ABA3E25717850C26C9CD0D89D 0 0000000000000000");
  // A single "M" is too short for the two-byte marker and gets the other type.
  MemoryByteSource single("M");
  EXPECT_EQ(SingleObjectFingerprints(&single).type, kFileTypeOther);
  MemoryByteSource mz("MZ");
  EXPECT_EQ(SingleObjectFingerprints(&mz).type, kFileTypeExecutable);
}

TEST(FileFingerprint, PlaceholdersWhenNothingCanBeRead) {
  // All three parts at their placeholders: 40 zeros for the hash, '-' for the type and 16 zeros
  // for the fingerprint.
  const std::string none = "0000000000000000000000000000000000000000 - 0000000000000000";
  EXPECT_EQ(Text(SingleObjectFingerprints(nullptr)), none);
  EXPECT_EQ(Text(DirectoryScanFingerprints(nullptr)), none);
  MemoryByteSource empty("");
  EXPECT_EQ(Text(SingleObjectFingerprints(&empty)), none);

  // A read that fails before the end leaves the hash unknown; the size is known all the same.
  const std::string bytes = Executable(10000);
  // Reads fail from offset 4096 onward, partway into the 10000 bytes.
  MemoryByteSource locked(bytes, 4096);
  // The size field still shows 10000, which is 2710 in hex.
  EXPECT_EQ(Text(SingleObjectFingerprints(&locked)),
            "0000000000000000000000000000000000000000 - " + Hex64(10000));
  MemoryByteSource lockedAgain(bytes, 4096);
  // The directory scan gives no size at all for the same failure.
  EXPECT_EQ(Text(DirectoryScanFingerprints(&lockedAgain)), none);
}

// Reports a size of 4 GiB and fails every read.
class HugeSource : public ByteSource {
 public:
  std::optional<uint64_t> Size() override { return 0x100000000ull; }
  bool SeekTo(uint64_t) override { return true; }
  int64_t Read(void*, uint32_t) override {
    ++reads;
    return -1;
  }
  int reads = 0;
};

TEST(FileFingerprint, FilesOfFourGibibytesAreNotHashed) {
  HugeSource huge;
  EXPECT_EQ(Text(SingleObjectFingerprints(&huge)),
            "0000000000000000000000000000000000000000 - 0000000100000000");
  // No read is attempted, so the reported size of 2^32 bytes alone decides that the content is not
  // hashed.
  EXPECT_EQ(huge.reads, 0);
}

TEST(FileFingerprint, Sha256OfTheWholeContentOrNothing) {
  MemoryByteSource abc("abc");
  EXPECT_EQ(FileSha256(&abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An empty file has a digest, unlike its SHA-1 placeholder; a source read before is rewound.
  MemoryByteSource empty("");
  EXPECT_EQ(FileSha256(&empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string bytes = Executable(10000);
  MemoryByteSource blocks(bytes);
  std::string skipped(100, '\0');
  // Moves the read position 100 bytes in; the digest below still covers all 10000 bytes, so
  // FileSha256 starts again from the beginning.
  ASSERT_EQ(blocks.Read(skipped.data(), 100), 100);
  EXPECT_EQ(FileSha256(&blocks), crypto::ToHex(crypto::Sha256(bytes)));

  EXPECT_EQ(FileSha256(nullptr), std::nullopt);
  MemoryByteSource locked(bytes, 8192);
  EXPECT_EQ(FileSha256(&locked), std::nullopt) << "a read failing part way gives no digest";
  HugeSource huge;
  EXPECT_EQ(FileSha256(&huge), std::nullopt);
}

TEST(FileFingerprint, HeadAndTailChecksumsOfExecutables) {
  // Smaller than a block: head and tail cover the same bytes, the head with the size after.
  const std::string small = Executable(3000);
  MemoryByteSource smallSource(small);
  const FileFingerprints smallPrints = DirectoryScanFingerprints(&smallSource);
  EXPECT_EQ(smallPrints.type, kFileTypeExecutable);
  // The high 32 bits are the tail CRC and the low 32 bits the head CRC; with 3000 bytes both cover
  // the whole content, and the head has the size 3000 appended as four little-endian bytes.
  EXPECT_EQ(U16ToUtf8(smallPrints.fingerprint),
            Hex64((uint64_t{Crc(small)} << 32) | Crc(small + LittleEndian32(3000))));

  // Larger: the first and the last 4096 bytes.
  const std::string large = Executable(10000);
  MemoryByteSource largeSource(large);
  const FileFingerprints largePrints = DirectoryScanFingerprints(&largeSource);
  const uint32_t head = Crc(large.substr(0, 4096) + LittleEndian32(10000));
  // The tail starts at 10000 - 4096 = 5904, so head and tail do not overlap; only the head gets
  // the size suffix.
  const uint32_t tail = Crc(large.substr(10000 - 4096));
  EXPECT_EQ(U16ToUtf8(largePrints.fingerprint), Hex64((uint64_t{tail} << 32) | head));
  MemoryByteSource largeAgain(large);
  // The directory scan's hash equals the single-object hash of the same content.
  EXPECT_EQ(largePrints.hash, SingleObjectFingerprints(&largeAgain).hash);
}

}  // namespace
}  // namespace qws
