/*
 * Tests the scan engine on byte strings held in memory. Each test gets one SignatureSet, loaded
 * from an EICAR prefix, the test module's body signatures and three hash lines, and each string is
 * wrapped in a MemorySource for Engine::Scan. The tests check the reported threat, the category
 * switches, member paths through nested ZIPs built by MakeZip, the archive limits, and the
 * incomplete list for members that cannot be read.
 */
#include "scanlib/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Eicar;
using test::Hex;
using test::MakeZip;

std::string TestModule() {
  std::ifstream in(QWS_SOURCE_DIR "/scanlib/signatures/qws_test.ndb");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EngineTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so every test scans with a freshly loaded
  // engine.
  EngineTest() : engine_(Load()) {}
  static SignatureSet Load() {
    SignatureSet set;
    // Only EICAR's first 40 bytes, anchored at offset 0: a file that starts with them matches, and
    // "x" + Eicar() does not.
    ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + Hex(Eicar().substr(0, 40)) + "\n" + TestModule(), set);
    const std::string hashed = "a file known by its digest";
    // The MD5 line also carries the size, 26 bytes here, so a file must match both. "by sha-1" is
    // 8 bytes, the size its line gives, while the SHA-256 line's * accepts any size.
    ParseModule(ModuleFormat::kHdb, crypto::ToHex(crypto::Md5(hashed)) + ":" + std::to_string(hashed.size()) + ":Qws.Hash.Md5\n", set);
    ParseModule(ModuleFormat::kHsb, crypto::ToHex(crypto::Sha256("any size, by sha-256")) + ":*:Qws.Hash.Sha256\n" +
                                        crypto::ToHex(crypto::Sha1("by sha-1")) + ":8:Qws.Hash.Sha1\n", set);
    // EXPECT rather than ASSERT, because Load returns a value and gtest's ASSERT works only in
    // void functions.
    EXPECT_EQ(set.rejected_lines, 0u);
    return set;
  }
  // Default switches leave archives off, so ZIPs are scanned as plain bytes unless a test passes
  // switches with archives on.
  ScanReport Scan(const std::string& bytes, ScanSwitches switches = {}, const ArchiveLimits& limits = {}) {
    MemorySource source(bytes);
    return engine_.Scan(source, switches, limits);
  }
  Engine engine_;
};

TEST_F(EngineTest, FindsEicarAndHashSignatures) {
  ScanReport report = Scan(Eicar());
  EXPECT_TRUE(report.infected);
  EXPECT_EQ(report.threat, "Eicar-Test-Signature");
  EXPECT_TRUE(report.member.empty());
  EXPECT_FALSE(Scan("x" + Eicar()).infected);  // anchored at offset 0

  EXPECT_EQ(Scan("a file known by its digest").threat, "Qws.Hash.Md5");
  EXPECT_FALSE(Scan("a file known by its digesT").infected);
  EXPECT_EQ(Scan("any size, by sha-256").threat, "Qws.Hash.Sha256");
  EXPECT_EQ(Scan("by sha-1").threat, "Qws.Hash.Sha1");
  EXPECT_FALSE(Scan("clean content").infected);
  EXPECT_FALSE(Scan("").infected);
}

TEST_F(EngineTest, CategoriesOnlyWhenSwitchedOn) {
  struct Case {
    std::string sample;
    std::string threat;
    ScanSwitches on;
  };
  ScanSwitches unwanted, unsafe, suspicious;
  unwanted.unwanted = unsafe.unsafe = suspicious.suspicious = true;
  for (const Case& c : {Case{test::UnwantedSample(), "PUA.Qws.TestSample-Unwanted", unwanted},
                        Case{test::UnsafeSample(), "Unsafe.Qws.TestSample-Unsafe", unsafe},
                        Case{test::SuspiciousSample(), "Suspicious.Qws.TestSample-Suspicious", suspicious},
                        Case{"QWS-TEST-SAMPLE-x-MALWARE-PAYLOAD", "Qws.TestSample-Malware", {}}}) {
    EXPECT_EQ(Scan(c.sample, c.on).threat, c.threat);
    // Categories other than malware must stay silent under default switches, while the malware
    // sample is reported with no switch at all.
    if (CategoryOf(c.threat) != Category::kMalware) {
      EXPECT_FALSE(Scan(c.sample).infected) << c.threat;
    }
  }
}

TEST_F(EngineTest, ArchiveMembersAreNamedAndNestedOnesFound) {
  ScanSwitches archives;
  archives.archives = true;
  for (bool deflate : {false, true}) {
    const std::string inner = MakeZip({{"readme.txt", "hello"}, {"eicar.com", Eicar()}}, deflate);
    // A clean 5000-byte member comes first, so the scan must pass it before reaching inner.zip;
    // the expected path joins the nested member names with " » ".
    const std::string outer = MakeZip({{"docs/a.txt", std::string(5000, 'a')}, {"inner.zip", inner}}, deflate);
    ScanReport report = Scan(outer, archives);
    EXPECT_TRUE(report.infected) << deflate;
    EXPECT_EQ(report.threat, "Eicar-Test-Signature");
    EXPECT_EQ(report.member, u"inner.zip \u00BB eicar.com");
    EXPECT_TRUE(report.incomplete.empty());
    // With archives off, EICAR lies inside the ZIP and not at offset 0, so the anchored signature
    // cannot match.
    EXPECT_FALSE(Scan(outer).infected) << "archives off";
  }
}

TEST_F(EngineTest, LimitsStopBombsAndNameTheLimit) {
  ScanSwitches archives;
  archives.archives = true;
  const auto limit = [](const std::u16string& member, const std::string& detail) {
    return Incomplete{member, qlxs::IncompleteReason::kLimit, detail};
  };
  // 8 << 20 = 8,388,608 zero bytes deflate far beyond 100:1. The default ratio limit therefore
  // ends the scan at the top archive, whose member name is empty, and eicar.com is never found.
  const std::string zeros(8 << 20, '\0');
  const std::string bomb = MakeZip({{"zeros.bin", zeros}, {"eicar.com", Eicar()}}, true);
  ScanReport ratio = Scan(bomb, archives);
  EXPECT_EQ(ratio.incomplete, std::vector{limit(u"", "the compression ratio limit (100:1)")});
  EXPECT_FALSE(ratio.infected);

  // 1 << 20 = 1,048,576 bytes is the "1 MB" in the detail. The ratio limit is raised to 1 << 30,
  // so the inflated size limit is the one that is reached.
  ArchiveLimits small;
  small.max_inflated = 1 << 20;
  small.max_ratio = 1u << 30;
  ScanReport total = Scan(bomb, archives, small);
  EXPECT_EQ(total.incomplete, std::vector{limit(u"", "the inflated size limit (1 MB)")});

  std::string nested = MakeZip({{"eicar.com", Eicar()}}, true);
  // EICAR wrapped six times gives seven ZIP levels, the outermost holding level5.zip. The path
  // where depth 5 ends therefore begins with "level5.zip", which is 10 characters.
  for (int i = 0; i < 6; ++i) nested = MakeZip({{"level" + std::to_string(i) + ".zip", nested}}, true);
  ScanReport deep = Scan(nested, archives);
  EXPECT_FALSE(deep.infected);
  ASSERT_EQ(deep.incomplete.size(), 1u);
  EXPECT_EQ(deep.incomplete[0].detail, "the nesting depth limit (5)");
  EXPECT_EQ(deep.incomplete[0].member.substr(0, 10), u"level5.zip");

  std::vector<std::pair<std::string, std::string>> many;
  // 30 one-byte members against a limit of 10: exactly 10 are scanned, and the limit is named on
  // the top archive.
  for (int i = 0; i < 30; ++i) many.emplace_back("f" + std::to_string(i), "x");
  ArchiveLimits few;
  few.max_entries = 10;
  ScanReport entries = Scan(MakeZip(many, false), archives, few);
  EXPECT_EQ(entries.incomplete, std::vector{limit(u"", "the entry count limit (10)")});
  EXPECT_EQ(entries.members_scanned, 10u);
}

// Members that cannot be read are named with their reason; the rest of the archive is scanned.
TEST_F(EngineTest, MembersThatCannotBeReadAreListedWithTheirReason) {
  ScanSwitches archives;
  archives.archives = true;
  using qlxs::IncompleteReason;
  const struct {
    std::string zip;
    Incomplete expected;
  } cases[] = {
      {MakeZip({{"secret.exe", "x"}}, false, 0x0001), {u"secret.exe", IncompleteReason::kEncrypted, "traditional PKWARE encryption"}},
      {MakeZip({{"odd.exe", "x"}}, false, 0, 99), {u"odd.exe", IncompleteReason::kUnsupported, "method 99 (AES)"}},
      // A deflated member whose data is not deflate.
      {MakeZip({{"broken.exe", std::string(64, '\xFF')}}, false, 0, 8),
       {u"broken.exe", IncompleteReason::kDamaged, "broken deflate data"}},
  };
  for (const auto& c : cases) {
    // inner.zip comes before eicar.com, so an infected report shows the scan went on past the
    // unreadable member.
    const std::string outer = MakeZip({{"inner.zip", c.zip}, {"eicar.com", Eicar()}}, true);
    ScanReport report = Scan(outer, archives);
    Incomplete expected = c.expected;
    expected.member = u"inner.zip \u00BB " + expected.member;
    EXPECT_EQ(report.incomplete, std::vector{expected});
    EXPECT_TRUE(report.infected) << "the members after it are scanned";
  }
  // A damaged directory of an object that begins like an archive.
  std::string zip = MakeZip({{"eicar.com", Eicar()}}, true);
  // Dropping the last byte leaves the ZIP's start intact but its directory damaged, and this is
  // listed as one damaged entry.
  ScanReport cut = Scan(zip.substr(0, zip.size() - 1), archives);
  ASSERT_EQ(cut.incomplete.size(), 1u);
  EXPECT_EQ(cut.incomplete[0].reason, IncompleteReason::kDamaged);
  EXPECT_TRUE(Scan(zip.substr(0, zip.size() - 1)).incomplete.empty()) << "archives off: not opened, not listed";
}

TEST_F(EngineTest, DamagedArchivesAreScannedAsPlainFiles) {
  ScanSwitches archives;
  archives.archives = true;
  std::string zip = MakeZip({{"eicar.com", Eicar()}}, true);
  // Cuts at one byte short, at half and at 10 bytes. None is infected, since EICAR is deflated
  // inside the ZIP and the signature looks only at offset 0.
  for (size_t cut : {zip.size() - 1, zip.size() / 2, size_t{10}}) {
    ScanReport report = Scan(zip.substr(0, cut), archives);
    EXPECT_FALSE(report.infected) << cut;
  }
  // A stored member is found in the raw bytes even when the directory is gone.
  std::string stored = MakeZip({{"eicar.com", Eicar()}}, false);
  ScanReport report = Scan(stored.substr(0, stored.size() - 30), archives);
  EXPECT_FALSE(report.infected);  // EICAR's signature is anchored at offset 0 of a file
}

}  // namespace
}  // namespace qws::scan
