// The limits and the recognition that the engine applies to every container format alike,
// shown on ZIP archives built in memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"
#include "tests/scanlib/large_dictionary_writers.h"
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/zip_quine.h"

namespace qws::scan {
namespace {

using test::Eicar;
using test::Hex;
using test::MakeZip;

class ContainerLimitsTest : public ::testing::Test {
 protected:
  ContainerLimitsTest() : engine_(Load()) { switches_.archives = true; }
  static SignatureSet Load() {
    SignatureSet set;
    ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + Hex(Eicar().substr(0, 40)) + "\n", set);
    return set;
  }
  ScanReport Scan(const std::string& bytes, const ArchiveLimits& limits = {}, std::u16string_view name = {}) {
    MemorySource source(bytes);
    return engine_.Scan(source, switches_, limits, name);
  }
  Engine engine_;
  ScanSwitches switches_;
};

TEST_F(ContainerLimitsTest, TimeLimitEndsTheObjectsUnpacking) {
  const std::string zip = MakeZip({{"eicar.com", Eicar()}}, true);
  ArchiveLimits none;
  none.max_time = std::chrono::milliseconds(0);
  const ScanReport report = Scan(zip, none);
  EXPECT_FALSE(report.infected);
  EXPECT_EQ(report.incomplete, (std::vector<Incomplete>{{u"", qlxs::IncompleteReason::kLimit, "the time limit (0 s)"}}));
  // Within the time, the same archive is opened.
  EXPECT_EQ(Scan(zip).member, u"eicar.com");
}

TEST_F(ContainerLimitsTest, TotalLimitEndsEveryNestedLevelWithOneItem) {
  // Bytes count at every level they pass: one.zip's 3 MB as a member, then its member's 3 MB
  // again, which no longer fit.
  const std::string big = MakeZip({{"a.bin", std::string(3 << 20, 'a')}}, false);
  const std::string outer = MakeZip({{"one.zip", big}, {"two.zip", big}, {"eicar.com", Eicar()}}, false);
  ArchiveLimits small;
  small.max_inflated = 4 << 20;
  const ScanReport report = Scan(outer, small);
  EXPECT_FALSE(report.infected) << "nothing is unpacked after the limit";
  EXPECT_EQ(report.incomplete,
            (std::vector<Incomplete>{{u"one.zip", qlxs::IncompleteReason::kLimit, "the inflated size limit (4 MB)"}}));
}

// Nested containers are kept in memory within one bound for all levels together; one that does
// not fit is still scanned as a stream and named as not opened.
TEST_F(ContainerLimitsTest, NestedContainersShareOneMemoryBound) {
  const std::string filler(600 << 10, 'f');
  const std::string inner = MakeZip({{"eicar.com", Eicar()}, {"filler", filler}}, false);
  const std::string mid = MakeZip({{"inner.zip", inner}, {"filler", filler}}, false);
  ArchiveLimits bound;
  bound.max_nested_archive = 2 << 20;
  EXPECT_EQ(Scan(MakeZip({{"mid.zip", mid}}, false), bound).member, u"mid.zip \u00BB inner.zip \u00BB eicar.com");
  // mid.zip (1.2 MB) fits; inner.zip (0.6 MB) no longer does beside it.
  bound.max_nested_archive = 1536 << 10;
  const ScanReport report = Scan(MakeZip({{"mid.zip", mid}}, false), bound);
  EXPECT_FALSE(report.infected);
  EXPECT_EQ(report.incomplete, (std::vector<Incomplete>{{u"mid.zip \u00BB inner.zip", qlxs::IncompleteReason::kLimit,
                                                         "the nested archive size limit (1 MB)"}}));
}

// A ZIP whose member inflates to the archive itself ends at the depth limit with one item,
// never recursing further.
TEST_F(ContainerLimitsTest, ZipContainingItselfEndsAtTheDepthLimit) {
  const std::string self = test::MakeSelfContainingZip("self.zip");
  ASSERT_FALSE(self.empty()) << "the archive did not inflate to itself";
  const ScanReport report = Scan(self);
  EXPECT_FALSE(report.infected);
  EXPECT_EQ(report.incomplete,
            (std::vector<Incomplete>{{u"self.zip \u00BB self.zip \u00BB self.zip \u00BB self.zip \u00BB self.zip",
                                      qlxs::IncompleteReason::kLimit, "the nesting depth limit (5)"}}));
}

// libarchive gives liblzma no memory limit, so a stream whose header declares a large
// dictionary is refused before libarchive allocates it; with the dictionary it needs, the same
// stream is read.
TEST_F(ContainerLimitsTest, DeclaredDictionariesOverTheBoundAreALimit) {
  const std::string content = Eicar() + std::string(4096, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::string detail;  // empty: read whole
  } cases[] = {
      {"xz, 1.5 GiB", test::XzDeclaring(content, 37), "an xz block's decoder needs 1536 MiB (over the 64 MiB limit)"},
      {"xz, 4 GiB", test::XzDeclaring(content, 40), "an xz block's decoder needs 4096 MiB (over the 64 MiB limit)"},
      {"xz, 64 MiB", test::XzDeclaring(content, 28), ""},
      {"lzma, 128 MiB", test::LzmaDeclaring(content, 128u << 20), "the lzma stream's dictionary needs 128 MiB (over the 64 MiB limit)"},
      {"lzma, 64 MiB", test::LzmaDeclaring(content, 64u << 20), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    const ScanReport report = Scan(c.bytes, {}, u"a");
    if (c.detail.empty()) {
      EXPECT_TRUE(report.infected);
      EXPECT_TRUE(report.incomplete.empty());
    } else {
      EXPECT_FALSE(report.infected);
      ASSERT_EQ(report.incomplete.size(), 1u);
      EXPECT_EQ(report.incomplete.front().member, u"");
      EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kLimit);
      EXPECT_EQ(report.incomplete.front().detail, c.detail);
    }
  }
}

// Host only: its fixture is written by Debian's 7z.
#ifndef _WIN32
// The same for 7z: a coder of the archive's folders, of its packed header, or inside its packed
// header, that declares a 1.5 GiB dictionary. Written by 7z with a small one, then changed.
TEST_F(ContainerLimitsTest, SevenZipCodersOverTheBoundAreALimit) {
  char folder[] = "/tmp/qws-7z-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/eicar.com", std::ios::binary) << Eicar() + std::string(4096, 'x');
  const std::string command = "cd '" + dir + "' && 7z a -bd -bso0 -bsp0 -m0=LZMA:d=1m -mhc=off plain.7z eicar.com";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir + "/plain.7z", std::ios::binary);
  const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  const std::string large = test::SevenZipDeclaring(plain, 3u << 29);
  const std::string over = "a 7z coder's decoder needs 1536 MiB (over the 64 MiB limit)";
  const struct {
    const char* what;
    std::string bytes;
    std::string detail;  // empty: read whole
  } cases[] = {
      {"as written", plain, ""},
      {"its header packed", test::SevenZipPackHeader(plain), ""},
      {"a folder's coder", large, over},
      {"a folder's coder, inside the packed header", test::SevenZipPackHeader(large), over},
      {"the packed header's own coder", test::SevenZipDeclaring(test::SevenZipPackHeader(plain), 3u << 29), over},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.bytes.size(), 32u);
    const ScanReport report = Scan(c.bytes, {}, u"a.7z");
    if (c.detail.empty()) {
      EXPECT_EQ(report.member, u"eicar.com");
      EXPECT_TRUE(report.incomplete.empty());
    } else {
      EXPECT_FALSE(report.infected);
      ASSERT_EQ(report.incomplete.size(), 1u);
      EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kLimit);
      EXPECT_EQ(report.incomplete.front().detail, c.detail);
    }
  }
  // A header size past the end, which libarchive took as a coder's properties of 2 TiB to
  // allocate (container_fuzz found it), is damage before libarchive sees it.
  std::string past_end = plain;
  for (int i = 0; i < 8; ++i) past_end[20 + i] = "\x21\x00\x00\x00\xFF\xFF\xFF\xD7"[i];
  const ScanReport report = Scan(past_end, {}, u"a.7z");
  EXPECT_EQ(report.incomplete, (std::vector<Incomplete>{{u"", qlxs::IncompleteReason::kDamaged,
                                                         "the 7z header lies past the archive's end"}}));
}
#endif  // _WIN32

TEST_F(ContainerLimitsTest, RecognitionIsByContentNeverByName) {
  const std::string zip = MakeZip({{"eicar.com", Eicar()}}, true);
  for (std::u16string_view name : {u"a.zip", u"a.txt", u"", u"a.7z"})
    EXPECT_EQ(Scan(zip, {}, name).member, u"eicar.com") << std::string(name.begin(), name.end());
  // A file named like an archive that is none is scanned as what it is, with nothing to report.
  const ScanReport plain = Scan("just text, not an archive", {}, u"a.zip");
  EXPECT_FALSE(plain.infected);
  EXPECT_TRUE(plain.incomplete.empty());
  EXPECT_EQ(RecogniseContainer("just text"), nullptr);
  EXPECT_EQ(RecogniseContainer(""), nullptr);
  EXPECT_EQ(RecogniseContainer(zip)->name(), "ZIP");
}

TEST_F(ContainerLimitsTest, EveryFormatHasItsOwnName) {
  std::vector<std::string_view> names;
  for (const ContainerReader* reader : ContainerReaders()) names.push_back(reader->name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace qws::scan
