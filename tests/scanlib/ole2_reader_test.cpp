// OLE2 compound files made hostile or broken: every fault ends as damage of the stream or of the
// file, named so, never as a hang, never as clean; and VBA source that only the decompressed
// text shows is found.
#include <gtest/gtest.h>

#include <functional>

#include "scanlib/engine.h"
#include "tests/scanlib/ole2_writer.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Eicar;
using test::Hex;

Engine MakeEngine() {
  SignatureSet set;
  // EICAR must start at offset 0 of a scanned member; the test sample's two halves may lie
  // anywhere with any bytes between them ('*'), which is how QWS-TEST-SAMPLE-macro-MALWARE-PAYLOAD
  // matches.
  ParseModule(ModuleFormat::kNdb,
              "Eicar-Test-Signature:0:0:" + Hex(Eicar()) + "\n" + "Qws.TestSample-Malware:0:*:" +
                  Hex("QWS-TEST-SAMPLE-") + "*" + Hex("-MALWARE-PAYLOAD") + "\n",
              set);
  return Engine(std::move(set));
}

ScanReport Scan(const std::string& bytes) {
  // Built once and shared by every test; archives are on, so the compound file's streams are
  // scanned as members.
  static const Engine engine = MakeEngine();
  MemorySource source(bytes);
  ScanSwitches switches;
  switches.archives = true;
  return engine.Scan(source, switches, {}, u"doc.doc");
}

// The top byte is widened before the shift by 24 so it cannot reach an int's sign bit; the bytes
// at `at` to `at` + 3 must exist.
uint32_t Le32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}
void SetLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
// Where a 512-byte-sector file keeps its first sector table and its directory entries.
size_t FatAt(const std::string& file) { return (Le32(file, 0x4C) + 1) * 512; }
// Sector n lies at (n + 1) * 512, after the 512-byte header; header offset 0x30 holds the
// directory's first sector, and its 128-byte entries follow one another because the writer places
// the directory's sectors contiguously.
size_t EntryAt(const std::string& file, uint32_t entry) { return (Le32(file, 0x30) + 1) * 512 + 128 * entry; }

// The writer puts Big in sectors 0 to 9, the mini stream in 10, the mini FAT in 11, the directory
// in 12 and the sector table in 13: 7680 bytes in all.
TEST(Ole2ReaderTest, BrokenFilesEndAsDamage) {
  // "Big" (entry 1, in regular sectors from sector 0) beside "Small" (entry 2, in the mini stream).
  const std::string file = test::MakeOle2({{"Big", std::string(5000, 'b')}, {"Small", "small stream"}});
  // Entry offsets used below: 0x44 is the left link, 0x48 the right link and 0x78 the low half of
  // the size; header 0x1E is the sector shift. Big links right to Small, so setting Small's right
  // link to 1 makes a loop, and halving the file to 3840 bytes loses the sector table at 7168.
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::u16string member;  // empty: the file itself
    std::string detail;
  } cases[] = {
      {"a sector chain that loops", [](std::string& f) { SetLe32(f, FatAt(f), 0); }, u"Big",
       "the stream's sector chain loops"},
      {"a sector chain out of the file", [](std::string& f) { SetLe32(f, FatAt(f), 0x00FFFFFF); },
       u"Big", "the stream's sector chain points outside the file"},
      {"a stream longer than its chain", [](std::string& f) { SetLe32(f, EntryAt(f, 1) + 0x78, 9000); },
       u"Big", "the stream ends before its stated size"},
      {"a small stream longer than its chain", [](std::string& f) { SetLe32(f, EntryAt(f, 2) + 0x78, 200); },
       u"Small", "the stream ends before its stated size"},
      {"a small sector chain that loops",
       [](std::string& f) {
         // At 200 bytes Small needs four 64-byte mini sectors, so its chain is followed beyond the
         // first link.
         SetLe32(f, EntryAt(f, 2) + 0x78, 200);
         // Header offset 0x3C holds the mini FAT's first sector; setting entry 0 to 0 makes mini
         // sector 0 its own successor.
         SetLe32(f, (Le32(f, 0x3C) + 1) * 512, 0);
       },
       u"Small", "the stream's small sector chain loops"},
      {"a directory that loops", [](std::string& f) { SetLe32(f, EntryAt(f, 2) + 0x48, 1); }, u"",
       "the compound file's directory loops"},
      {"a directory link out of it", [](std::string& f) { SetLe32(f, EntryAt(f, 1) + 0x44, 4000); }, u"",
       "the compound file's directory points outside itself"},
      {"storages nested too deep",
       [](std::string& f) {
         // Seventeen storages, a to q, stand between the root and the stream.
         f = test::MakeOle2({{"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/stream", "deep"}});
       },
       u"", "the compound file's storages nest deeper than 16"},
      {"a file cut short", [](std::string& f) { f.resize(f.size() / 2); }, u"",
       "the compound file's sector table cannot be read"},
      {"a sector size of its own", [](std::string& f) { f[0x1E] = 10; }, u"",
       "the compound file's sector size is invalid"},
  };
  // Each case damages a fresh copy and must give no infection and exactly one damage entry with
  // the exact member and detail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string broken = file;
    c.damage(broken);
    const ScanReport report = Scan(broken);
    EXPECT_FALSE(report.infected);
    ASSERT_EQ(report.incomplete.size(), 1u);
    EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kDamaged);
    EXPECT_EQ(report.incomplete.front().member, c.member);
    EXPECT_EQ(report.incomplete.front().detail, c.detail);
  }
}

// Payload's bytes are reached and matched before its self-link is met.
TEST(Ole2ReaderTest, StreamsFoundBeforeDamageAreStillScanned) {
  std::string file = test::MakeOle2({{"Big", std::string(5000, 'b')}, {"Payload", Eicar()}});
  SetLe32(file, EntryAt(file, 2) + 0x48, 2);  // the payload's right link points to itself
  const ScanReport report = Scan(file);
  EXPECT_TRUE(report.infected);
  EXPECT_EQ(report.member, u"Payload");
}

// Beyond 7 MB, the sector table's sectors are listed by a chain of their own: a stream whose
// sectors only that chain's table describes is read whole.
TEST(Ole2ReaderTest, LargeFilesAreReadThroughTheSectorTableIndex) {
  // Big alone fills 32768 sectors, needing more than 256 sector table sectors of 128 entries each,
  // far beyond the header's 109 places, so the rest are listed in index sectors of 127 places.
  const std::string file = test::MakeOle2({{"Big", std::string(16u << 20, 'b')}, {"Payload", Eicar() + std::string(5000, 'p')}});
  ASSERT_EQ(Le32(file, 0x48), 2u) << "the file should need two index sectors";
  // Payload begins at sector 32768, whose entries lie in sector table sector 256, which only the
  // index chain lists.
  const ScanReport report = Scan(file);
  EXPECT_TRUE(report.incomplete.empty());
  EXPECT_EQ(report.threat, "Eicar-Test-Signature");
  EXPECT_EQ(report.member, u"Payload");
}

// A password-protected Office document: its package is named encrypted, its other streams read.
TEST(Ole2ReaderTest, EncryptedPackagesAreNamedEncrypted) {
  // The 0x06 that begins the storage name is absent from the expected member name.
  const ScanReport report = Scan(test::MakeOle2({{"EncryptionInfo", std::string(200, 'i')},
                                                 {"EncryptedPackage", std::string(8000, 'e')},
                                                 {"\x06" "DataSpaces/Version", Eicar()}}));
  EXPECT_TRUE(report.infected);
  EXPECT_EQ(report.member, u"DataSpaces/Version");
  const ScanReport clean = Scan(test::MakeOle2({{"EncryptionInfo", std::string(200, 'i')},
                                                {"EncryptedPackage", std::string(8000, 'e')}}));
  EXPECT_FALSE(clean.infected);
  ASSERT_EQ(clean.incomplete.size(), 1u);
  EXPECT_EQ(clean.incomplete.front().reason, qlxs::IncompleteReason::kEncrypted);
  EXPECT_EQ(clean.incomplete.front().member, u"EncryptedPackage");
}

// A macro whose text lies in the third chunk of its compressed source: the raw stream never
// shows it whole, the decompressed one does.
TEST(Ole2ReaderTest, MacroSourceIsScannedDecompressed) {
  std::string source = "Attribute VB_Name = \"Module1\"\r\n";
  // Filler grows the source past 9000 bytes, putting the marker beyond offset 8192, in the third
  // 4096-byte chunk.
  for (int i = 0; source.size() < 9000; ++i)
    source += "Sub Filler" + std::to_string(i) + "()\r\n  Dim x As Long: x = " + std::to_string(i * 7919) + "\r\nEnd Sub\r\n";
  source += "Sub AutoOpen()\r\n  Shell \"cmd /c echo QWS-TEST-SAMPLE-macro-MALWARE-PAYLOAD\"\r\nEnd Sub\r\n";
  std::vector<test::Ole2Stream> streams = test::VbaProject("Macros", {{"Module1", source}, {"Module2", "Sub A()\r\nEnd Sub\r\n"}});
  streams.push_back({"WordDocument", std::string(6000, 'w')});
  const std::string file = test::MakeOle2(streams);
  // The marker is absent from the raw file, so only the decompressed text can match it.
  ASSERT_EQ(file.find("QWS-TEST-SAMPLE-macro-MALWARE-PAYLOAD"), std::string::npos);
  ASSERT_LT(streams[0].data.size(), source.size() / 2) << "the source should be compressed with copy tokens";
  const ScanReport report = Scan(file);
  EXPECT_EQ(report.threat, "Qws.TestSample-Malware");
  EXPECT_EQ(report.member, u"Macros/VBA/Module1 (source)");
  EXPECT_TRUE(report.incomplete.empty());
}

TEST(Ole2ReaderTest, BrokenVbaProjectsAreNamedDamaged) {
  // Zeroing the chunk header's high byte clears its 0x3000 signature bits and its 0x8000
  // compressed flag; renaming the stream leaves dir naming a Module1 that no stream has.
  const struct {
    const char* name;
    std::function<void(std::vector<test::Ole2Stream>&)> damage;
    std::u16string member;
    std::string detail;
  } cases[] = {
      {"a module not compressed as VBA's is", [](auto& s) { s[0].data[0x33] = 2; },
       u"Macros/VBA/Module1 (source)", "the VBA source is not compressed as VBA's is"},
      {"a chunk with a broken header", [](auto& s) { s[0].data[0x35] = 0; },
       u"Macros/VBA/Module1 (source)", "a chunk of the VBA source is broken"},
      {"a module list cut short", [](auto& s) { s[1].data.resize(s[1].data.size() - 40); },
       u"Macros/VBA/dir (modules)", "the VBA project's module list is broken"},
      {"a module whose stream is missing", [](auto& s) { s[0].path = "Macros/VBA/Other"; },
       u"Macros/VBA/Module1 (source)", "the VBA module's stream is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Module1's stream, streams[0], is a 0x33-byte cache (the offset that dir's record 0x0031
    // gives) followed by the compressed source, so data[0x33] is its signature byte 0x01 and
    // data[0x35] is the high byte of the first chunk header.
    std::vector<test::Ole2Stream> streams = test::VbaProject("Macros", {{"Module1", "Sub A()\r\nEnd Sub\r\n"}});
    ASSERT_EQ(streams[1].path, "Macros/VBA/dir");
    c.damage(streams);
    const ScanReport report = Scan(test::MakeOle2(streams));
    EXPECT_FALSE(report.infected);
    ASSERT_EQ(report.incomplete.size(), 1u);
    EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kDamaged);
    EXPECT_EQ(report.incomplete.front().member, c.member);
    EXPECT_EQ(report.incomplete.front().detail, c.detail);
  }
}

}  // namespace
}  // namespace qws::scan
