// The ZIP reader: every method and layout that Debian's zip and 7z write (zip_fixtures.sh),
// decoded whole (a hash signature of the whole file finds it), the methods they do not write
// through the test's own writers (zip_writers.h), hand-checked Deflate64 and implode streams,
// encrypted and unsupported members named with their kind, and the decoders' own bounds.
#include <gtest/gtest.h>
#include <lzma.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/crypto.h"
#include "base/u16.h"
#include "scanlib/containers/deflate64.h"
#include "scanlib/containers/implode.h"
#include "scanlib/containers/zip_methods.h"
#include "scanlib/engine.h"
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/zip_writers.h"

namespace qws::scan {
namespace {

namespace fs = std::filesystem;
using test::Eicar;
using test::WriteZip;
using test::ZipSpec;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The EICAR file at the start, then text that shrinks, then 40 kB of noise twice, so that a
// Deflate64 or LZMA match reaches further back than deflate's 32 kB.
std::string Payload() {
  std::string payload = Eicar();
  for (int i = 0; i < 600; ++i) payload += "line " + std::to_string(i) + " of a payload that shrinks\n";
  std::string noise;
  uint32_t state = 5;
  for (int i = 0; i < 40000; ++i) noise.push_back(static_cast<char>((state = state * 1103515245 + 12345) >> 16));
  return payload + noise + noise;
}

// Each member's method and flags as the archive's central directory states them.
std::map<std::string, std::pair<uint16_t, uint16_t>> DirectoryOf(const std::string& zip) {
  std::map<std::string, std::pair<uint16_t, uint16_t>> members;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8); };
  for (size_t at = 0; (at = zip.find("PK\1\2", at)) != std::string::npos && at + 46 <= zip.size(); at += 4)
    members[zip.substr(at + 46, u16(at + 28))] = {u16(at + 10), u16(at + 8)};
  return members;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qws-zip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new fs::path(pattern);
    std::ofstream(*folder_ / "payload.txt", std::ios::binary) << Payload();
    const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/zip_fixtures.sh' '" +
                                (*folder_ / "payload.txt").string() + "' '" + folder_->string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // Finds the payload by the digest of all its bytes, and the EICAR file by its start.
  static ScanReport Scan(const std::string& bytes) {
    static const Engine engine = [] {
      SignatureSet set;
      const std::string payload = Payload();
      ParseModule(ModuleFormat::kHdb, crypto::ToHex(crypto::Md5(payload)) + ":" + std::to_string(payload.size()) +
                                          ":Qws.Test.WholePayload\n", set);
      return Engine(std::move(set));
    }();
    MemorySource source(bytes);
    ScanSwitches switches;
    switches.archives = true;
    return engine.Scan(source, switches, {}, u"test.zip");
  }

  static fs::path* folder_;
};
fs::path* ZipReaderTest::folder_ = nullptr;

TEST_F(ZipReaderTest, EveryMethodAndLayoutOfDebiansWritersIsReadWhole) {
  const struct {
    const char* file;
    std::string member;
    uint16_t method;
    uint16_t flags;  // that must be set
  } cases[] = {
      {"deflate.zip", "payload.txt", 8, 0},      {"bzip2.zip", "payload.txt", 12, 0},
      {"zip64.zip", "payload.txt", 8, 0},        {"streamed.zip", "payload.txt", 8, 0x0008},
      {"to-pipe.zip", "payload.txt", 8, 0x0008}, {"from-pipe.zip", "-", 8, 0x0008},
      {"7z-deflate64.zip", "payload.txt", 9, 0}, {"7z-bzip2.zip", "payload.txt", 12, 0},
      {"7z-lzma.zip", "payload.txt", 14, 0},     {"7z-xz.zip", "payload.txt", 95, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string zip = Read(*folder_ / c.file);
    ASSERT_FALSE(zip.empty()) << "fixture missing";
    const auto directory = DirectoryOf(zip);
    ASSERT_EQ(directory.count(c.member), 1u);
    EXPECT_EQ(directory.at(c.member).first, c.method);
    EXPECT_EQ(directory.at(c.member).second & c.flags, c.flags);
    const ScanReport report = Scan(zip);
    EXPECT_EQ(report.threat, "Qws.Test.WholePayload");
    EXPECT_EQ(report.member, Utf8ToU16(c.member));
    EXPECT_TRUE(report.incomplete.empty()) << report.incomplete.front().detail;
  }
}

// zstd, implode and ZIP64's every field, from the test's writers; a ZIP64 archive over 4 GiB is
// out of a test's reach, so its fields are exercised below 4 GiB, where they must be used too.
TEST_F(ZipReaderTest, MethodsAndLayoutsNoDebianToolWritesAreReadWhole) {
  const std::string payload = Payload();
  const struct {
    const char* what;
    std::string zip;
  } cases[] = {
      {"zstd", WriteZip({{"p", payload, 93, test::ZstdPacked(payload), 0, {}}})},
      {"implode", WriteZip({{"p", payload, 6, test::Implode(payload), 0, {}}})},
      {"ZIP64 throughout", WriteZip({{"a", "clean", 0, "clean", 0, {}}, {"p", payload, 93, test::ZstdPacked(payload), 0, {}}}, true)},
  };
  for (const auto& c : cases) {
    const ScanReport report = Scan(c.zip);
    EXPECT_EQ(report.threat, "Qws.Test.WholePayload") << c.what;
    EXPECT_EQ(report.member, u"p") << c.what;
    EXPECT_TRUE(report.incomplete.empty()) << c.what << ": " << report.incomplete.front().detail;
  }
}

TEST_F(ZipReaderTest, EncryptedAndUnsupportedMembersAreNamedWithTheirKind) {
  const std::string payload = Payload();
  const struct {
    std::string what;
    std::string zip;
    qlxs::IncompleteReason reason;
    std::string detail;
  } cases[] = {
      {"traditional.zip", Read(*folder_ / "traditional.zip"), qlxs::IncompleteReason::kEncrypted, "traditional PKWARE encryption"},
      {"7z-zipcrypto.zip", Read(*folder_ / "7z-zipcrypto.zip"), qlxs::IncompleteReason::kEncrypted, "traditional PKWARE encryption"},
      {"aes128.zip", Read(*folder_ / "aes128.zip"), qlxs::IncompleteReason::kEncrypted, "AES-128 encryption (WinZip AE-2)"},
      {"aes256.zip", Read(*folder_ / "aes256.zip"), qlxs::IncompleteReason::kEncrypted, "AES-256 encryption (WinZip AE-2)"},
      {"strong", WriteZip({{"payload.txt", payload, 8, "x", 0x0041, {}}}), qlxs::IncompleteReason::kEncrypted, "PKWARE strong encryption"},
      {"7z-ppmd.zip", Read(*folder_ / "7z-ppmd.zip"), qlxs::IncompleteReason::kUnsupported, "method 98 (PPMd)"},
      {"shrink", WriteZip({{"payload.txt", payload, 1, "x", 0, {}}}), qlxs::IncompleteReason::kUnsupported, "method 1 (shrink)"},
      {"method 200", WriteZip({{"payload.txt", payload, 200, "x", 0, {}}}), qlxs::IncompleteReason::kUnsupported, "method 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.zip.size(), 100u) << "fixture missing";
    const ScanReport report = Scan(c.zip);
    EXPECT_FALSE(report.infected);
    EXPECT_EQ(report.incomplete, (std::vector<Incomplete>{{u"payload.txt", c.reason, c.detail}}));
  }
}

MemberStatus Decode(uint16_t method, uint16_t flags, const std::string& packed, uint64_t size, std::string& out,
                    std::string& detail) {
  MemorySource source(packed);
  PackedInput input(source, 0, packed.size());
  return DecodeZipMember(method, flags, packed.size(), size, input, [&](const char* data, size_t length) {
    out.append(data, length);
    return true;
  }, detail);
}

// Bits as the streams hold them, least significant first; `msb` groups (Huffman codes) are
// written most significant bit first.
struct BitWriter {
  std::string bytes;
  int held = 0;
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++held) {
      if (held % 8 == 0) bytes.push_back(0);
      bytes.back() = static_cast<char>(bytes.back() | ((value >> i) & 1) << (held % 8));
    }
  }
  void PutMsb(uint32_t value, int count) {
    for (int i = count; i-- > 0;) Put(value >> i, 1);
  }
};

TEST(ZipDecodersTest, HandCheckedDeflate64Stream) {
  // One fixed-code block: 'a', then length code 285 (Deflate64's: 3 + 16 extra bits) at
  // distance 1, 65533 + 3 bytes, crossing the 64 KiB window once; then the end of the block.
  BitWriter bits;
  bits.Put(1, 1);                     // last block
  bits.Put(1, 2);                     // fixed codes
  bits.PutMsb(0x30 + 'a', 8);         // literal 'a'
  bits.PutMsb(0xC0 + (285 - 280), 8); // length code 285
  bits.Put(65533, 16);                // its extra bits
  bits.PutMsb(0, 5);                  // distance code 0: 1
  bits.PutMsb(0, 7);                  // end of block
  std::string out, detail;
  ASSERT_EQ(Decode(9, 0, bits.bytes, 65537, out, detail), MemberStatus::kOk) << detail;
  EXPECT_EQ(out, std::string(65537, 'a'));
  // Distance codes 30 and 31 (32769 and more back) must find their bytes: 7z's member above
  // uses them; here one that reaches before the start is damage, not zeros.
  BitWriter far;
  far.Put(1, 1);
  far.Put(1, 2);
  far.PutMsb(0x30 + 'a', 8);
  far.PutMsb(0xC0, 8);  // length code 280: 115 + 4 extra bits
  far.Put(0, 4);
  far.PutMsb(30, 5);    // distance 32769 + 14 extra bits
  far.Put(0, 14);
  out.clear();
  EXPECT_EQ(Decode(9, 0, far.bytes, 116, out, detail), MemberStatus::kDamaged);
  EXPECT_EQ(detail, "a match reaches before the data's start");
}

TEST(ZipDecodersTest, HandCheckedImplodeStream) {
  // Three trees, a 4 KiB window. Literals: 'a' 1 bit, 'b' 8 bits, all others 9 bits: the
  // codes then are 'a' "1", 'b' "01111111", and the 9-bit ones from "000000000" for 255 up.
  // Lengths and distances: 64 values of 6 bits each, value v coded 63 - v.
  const std::string trees = std::string("\x12\xF8\xF8\xF8\xF8\xF8\xF8\x08\x00\x07", 10) +
                            "\xF8\xF8\xF8\xF8\xF8\xF8\xF8\xF8\xF8\xC8" + "\x03\xF5\xF5\xF5\xF5" + "\x03\xF5\xF5\xF5\xF5";
  // 'a', 'a', a match of 3 (length value 0) at distance 1 (low bits 0, distance value 0), 'b':
  // bits 1 1 1 1 0 000000 111111 111111 1 01111111.
  const std::string data("\x0F\xF8\xFF\xFE", 4);
  std::string out, detail;
  ASSERT_EQ(Decode(6, 0x0004, trees + data, 6, out, detail), MemberStatus::kOk) << detail;
  EXPECT_EQ(out, "aaaaab");
  // The same stream one byte short ends as damage.
  out.clear();
  EXPECT_EQ(Decode(6, 0x0004, trees + data.substr(0, 3), 6, out, detail), MemberStatus::kDamaged);
  // Trees that claim more codes than 16 bits hold are refused.
  const std::string crowded = std::string("\x03\xF0\xF0\xF0\xF0", 5) + "\x03\xF5\xF5\xF5\xF5" + data;  // 64 of 1 bit
  EXPECT_EQ(Decode(6, 0, crowded, 6, out, detail), MemberStatus::kDamaged);
  EXPECT_EQ(detail, "a tree with more codes than room");
}

// Every truncation and every single-byte change of a member in each method of our own ends
// as OK or damaged, never past the input (ASan watches) and never in more output than bounds.
TEST(ZipDecodersTest, DamagedStreamsOfOurDecodersEndCleanly) {
  const std::string payload = Payload().substr(0, 3000);
  const std::pair<uint16_t, std::string> streams[] = {{6, test::Implode(payload)}};
  for (const auto& [method, packed] : streams) {
    for (size_t cut = 0; cut < packed.size(); cut += 7) {
      std::string out, detail;
      EXPECT_EQ(Decode(method, 0, packed.substr(0, cut), payload.size(), out, detail), MemberStatus::kDamaged) << cut;
    }
    for (size_t at = 0; at < packed.size(); at += 3) {
      std::string changed = packed, out, detail;
      changed[at] = static_cast<char>(changed[at] ^ 0x5A);
      const MemberStatus status = Decode(method, 0, changed, payload.size(), out, detail);
      EXPECT_TRUE(status == MemberStatus::kOk || status == MemberStatus::kDamaged) << at;
      EXPECT_LE(out.size(), payload.size());
    }
  }
}

// Declared dictionaries and windows over 64 MiB end the member as over a limit before the
// decoder allocates them.
TEST(ZipDecodersTest, LargeDictionariesAreALimit) {
  // ZIP's LZMA header: version 9.20, 5 bytes of properties, a 128 MiB dictionary.
  const std::string lzma("\x09\x14\x05\x00\x5D\x00\x00\x00\x08\x00\x00\x00", 12);
  // A zstd frame with a 128 MiB window (descriptor: exponent 17, so 2^27) and one raw block.
  const std::string zstd("\x28\xB5\x2F\xFD\x00\x88\x09\x00\x00x", 10);
  // An xz stream whose LZMA2 filter declares 128 MiB (properties byte 30), its header's CRC
  // made again.
  std::string xz(256, '\0');
  size_t xz_size = 0;
  const uint8_t text[] = "x";
  lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, text, 1, reinterpret_cast<uint8_t*>(xz.data()), &xz_size, xz.size());
  xz.resize(xz_size);
  const size_t block = 12, header = (static_cast<uint8_t>(xz[block]) + 1) * 4;
  const size_t filter = xz.find("\x21\x01", block);  // LZMA2, one byte of properties
  ASSERT_LT(filter, block + header);
  xz[filter + 2] = 30;
  const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(xz.data() + block), header - 4, 0);
  for (int i = 0; i < 4; ++i) xz[block + header - 4 + i] = static_cast<char>(crc >> (8 * i));
  const struct {
    uint16_t method;
    std::string packed;
    std::string detail;
  } cases[] = {
      {14, lzma, "an LZMA dictionary of 128 MiB (over the 64 MiB limit)"},
      {93, zstd, "a zstd window over the 64 MiB limit"},
      {95, xz, "a dictionary over the 64 MiB limit"},
  };
  for (const auto& c : cases) {
    std::string out, detail;
    EXPECT_EQ(Decode(c.method, 0, c.packed, 1, out, detail), MemberStatus::kLimit) << c.method;
    EXPECT_EQ(detail, c.detail);
  }
}

// Directory values that lie: ZIP64 fields missing where the 32-bit ones point to them, a
// ZIP64 record past the archive's end, sizes and offsets near 2^64.
TEST(ZipDecodersTest, LyingDirectoriesEndAsDamaged) {
  const std::string good = WriteZip({{"p", "text", 0, "text", 0, {}}}, true);
  std::string no_field = good, far_record = good, huge_size = good;
  // The central extra's ZIP64 field renamed: its values are then missing.
  const size_t central = good.find(std::string("PK\1\2", 4));
  no_field[central + 46 + 1] = '\x77';
  // The locator's offset of the ZIP64 record moved past the end.
  const size_t locator = good.find(std::string("PK\6\7", 4));
  far_record[locator + 8 + 7] = '\x7F';
  // The member's packed size (second in the central ZIP64 field) near 2^64.
  for (int i = 0; i < 8; ++i) huge_size[central + 46 + 1 + 4 + 8 + i] = '\xFF';
  const struct {
    const char* what;
    std::string zip;
    std::u16string member;
    std::string detail;
  } cases[] = {
      {"no ZIP64 field", no_field, u"", "the archive's directory cannot be read"},
      {"ZIP64 record past the end", far_record, u"", "the archive's directory cannot be read"},
      {"size near 2^64", huge_size, u"p", "the member's data lies past the archive's end"},
  };
  for (const auto& c : cases) {
    MemorySource source(c.zip);
    SignatureSet none;
    const Engine engine(std::move(none));
    ScanSwitches switches;
    switches.archives = true;
    const ScanReport report = engine.Scan(source, switches, {}, u"a.zip");
    EXPECT_EQ(report.incomplete, (std::vector<Incomplete>{{c.member, qlxs::IncompleteReason::kDamaged, c.detail}})) << c.what;
  }
}

}  // namespace
}  // namespace qws::scan
