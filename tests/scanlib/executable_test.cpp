// The executable reader's edges, over programs built at test time: ordinary programs are not
// walked at all, the self-extracting switch keeps executables closed, overlays that hold no
// archive and cut-off headers leave a file like any other, and lying UPX and NSIS headers end as
// damage or at a limit before any allocation they ask for. The NRV decoders on every code form
// and bit width, and on damaged streams.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "scanlib/containers/registry.h"
#include "scanlib/containers/upx.h"
#include "scanlib/containers/upx_nrv.h"
#include "scanlib/engine.h"
#include "scanlib/formats/pe.h"
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/upx_writer.h"

namespace qws::scan {

const ContainerReader& ExecutableContainer();

namespace {

namespace fs = std::filesystem;
using test::Eicar;
using test::Hex;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Put(std::string& s, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}

std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class ExecutableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qws-executables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new fs::path(pattern);
    // Padded so that every packer compresses it: its text then shows only once unpacked.
    std::string padded = Eicar();
    for (int i = 0; i < 200; ++i) padded += "a line that packs well\n";
    std::ofstream(*folder_ / "eicar.txt", std::ios::binary) << padded;
    const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_executable_fixtures.sh' '" +
                                (*folder_ / "eicar.txt").string() + "' '" + folder_->string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  static const Engine& Eicars() {
    static const Engine engine = [] {
      SignatureSet set;
      ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:*:" + Hex(Eicar()) + "\n", set);
      return Engine(std::move(set));
    }();
    return engine;
  }
  static ScanReport Scan(const std::string& bytes, bool sfx = true) {
    MemorySource source(bytes);
    ScanSwitches switches;
    switches.archives = true;
    switches.sfx = sfx;
    return Eicars().Scan(source, switches, {}, u"a.exe");
  }
  static std::string Fixture(const std::string& name) {
    const fs::path path = *folder_ / name;
    EXPECT_TRUE(fs::exists(path)) << "fixture missing: " << path;
    return Read(path);
  }
  static bool Opens(const std::string& bytes) {
    return RecogniseContainer(std::string_view(bytes).substr(0, kRecognitionBytes), bytes.size(), true) != nullptr;
  }

  static fs::path* folder_;
};
fs::path* ExecutableTest::folder_ = nullptr;

// Programs without an overlay or UPX's marks are decided on from their first bytes: not walked.
TEST_F(ExecutableTest, OrdinaryProgramsAreNotOpened) {
  for (const char* name : {"stub32.exe", "stub64.exe", "stub.elf", "eicar.txt.carrier64.exe", "eicar.txt.carrier.elf"}) {
    const std::string bytes = Fixture(name);
    ASSERT_TRUE(ExecutableContainer().Recognises(bytes)) << name;
    EXPECT_FALSE(Opens(bytes)) << name;
  }
  for (const char* name : {"eicar.txt.sfx.zip.exe", "eicar.txt.sfx.7z.exe", "eicar.txt.nsis-lzma.exe"})
    EXPECT_TRUE(Opens(Fixture(name))) << name;
  EXPECT_TRUE(Opens(test::UpxPe(Fixture("eicar.txt.carrier32.exe"), test::UpxMethod::kNrv2b)));
  EXPECT_TRUE(Opens(test::UpxElf(Fixture("eicar.txt.carrier.elf"), test::UpxMethod::kNrv2b)));
}

TEST_F(ExecutableTest, SelfExtractingSwitchOffLeavesExecutablesClosed) {
  for (const char* name : {"eicar.txt.sfx.zip.exe", "eicar.txt.nsis-solid-lzma.exe", "eicar.txt.nsis-solid-bzip2.exe",
                           "eicar.txt.nsis-bzip2.exe"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Fixture(name);
    const ScanReport on = Scan(bytes, true);
    EXPECT_TRUE(on.infected);
    EXPECT_GT(on.members_scanned, 0u);
    const ScanReport off = Scan(bytes, false);
    EXPECT_FALSE(off.infected);
    EXPECT_EQ(off.members_scanned, 0u);
    EXPECT_TRUE(off.incomplete.empty());
  }
  // Past bzip2's first block.
  EXPECT_EQ(Scan(Fixture("eicar.txt.nsis-solid-bzip2-blocks.exe")).member, u"[NSIS] file 2");
  // Nested too: the installer inside a ZIP archive.
  const std::string zip = test::MakeZip({{"setup.exe", Fixture("eicar.txt.nsis-zlib.exe")}}, true);
  EXPECT_EQ(Scan(zip, true).member, u"setup.exe \u00BB [NSIS] file 1");
  EXPECT_FALSE(Scan(Fixture("eicar.txt.nsis-zlib.exe"), false).infected);
  EXPECT_FALSE(Scan(zip, false).infected);
}

// Overlays that hold no archive, and headers cut off anywhere: files like any other, neither
// infected nor incomplete.
TEST_F(ExecutableTest, OverlaysWithoutArchivesAndCutHeadersAreFiles) {
  const std::string stub = Fixture("stub64.exe");
  std::mt19937 random(7);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string zip_mark_only = "PK\x05\x06" + std::string(18, '\xFF');
  for (const std::string& bytes : {stub + noise, stub + zip_mark_only, stub + std::string(600, '\0'),
                                   stub.substr(0, 0x40), stub.substr(0, 0x90),
                                   stub.substr(0, 0x200), stub.substr(0, stub.size() / 2)}) {
    const ScanReport report = Scan(bytes);
    EXPECT_FALSE(report.infected);
    for (const Incomplete& part : report.incomplete)
      ADD_FAILURE() << bytes.size() << ": " << part.detail;
  }
  // An archive that breaks off after its mark is the appended archive's damage.
  const ScanReport cut = Scan(stub + Fixture("eicar.txt.sfx-appended.7z.exe").substr(stub.size(), 40));
  ASSERT_EQ(cut.incomplete.size(), 1u);
  EXPECT_EQ(cut.incomplete.front().reason, qlxs::IncompleteReason::kDamaged);
}

// A program inside an archive is kept in memory for its own walk only when it may hold
// something: an ordinary one of known size is not, and one of unknown size (a gzip's) that
// outgrows the bound is scanned as a file without a limit to report. One with an overlay that
// outgrows it is reported, as any container would be.
TEST_F(ExecutableTest, LargeProgramsInsideArchivesAreKeptOnlyWhenTheyMayHoldSomething) {
  const std::string stub = Fixture("stub64.exe");
  const pe::Image image = *pe::Parse(stub, stub.size()).image;
  const std::string grown(2 << 20, '\x90');
  std::string ordinary = stub + grown;  // the last section's data made 2 MB longer: no overlay
  size_t last = 0;
  for (size_t i = 0; i < image.sections.size(); ++i)
    if (image.sections[i].raw_offset + image.sections[i].raw_size == stub.size()) last = i;
  Put(ordinary, image.section_table_offset + 40 * last + 16, image.sections[last].raw_size + grown.size(), 4);
  ASSERT_FALSE(pe::Parse(ordinary, ordinary.size()).image->has_overlay());
  const std::string appended = stub + grown;

  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string gzip(deflateBound(&stream, static_cast<uLong>(appended.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(appended.data()));
  stream.avail_in = static_cast<uInt>(appended.size());
  stream.next_out = reinterpret_cast<Bytef*>(gzip.data());
  stream.avail_out = static_cast<uInt>(gzip.size());
  deflate(&stream, Z_FINISH);
  gzip.resize(stream.total_out);
  deflateEnd(&stream);

  ArchiveLimits limits;
  limits.max_nested_archive = 1 << 20;
  ScanSwitches switches;
  switches.archives = true;
  const auto incomplete = [&](const std::string& bytes) {
    MemorySource source(bytes);
    return Eicars().Scan(source, switches, limits, u"a.gz").incomplete;
  };
  EXPECT_TRUE(incomplete(test::MakeZip({{"big.exe", ordinary}}, false)).empty());
  EXPECT_TRUE(incomplete(gzip).empty());
  const std::vector<Incomplete> kept = incomplete(test::MakeZip({{"sfx.exe", appended}}, false));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().member, u"sfx.exe");
  EXPECT_EQ(kept.front().reason, qlxs::IncompleteReason::kLimit);
}

TEST_F(ExecutableTest, LyingUpxHeadersEndAsDamageOrAtTheLimit) {
  const std::string packed = test::UpxPe(Fixture("eicar.txt.carrier64.exe"), test::UpxMethod::kNrv2e);
  ASSERT_TRUE(Scan(packed).infected);
  const uint32_t unpacked = static_cast<uint8_t>(packed[test::kUpxUnpackedSizeAt]) |
                            static_cast<uint8_t>(packed[test::kUpxUnpackedSizeAt + 1]) << 8 |
                            static_cast<uint8_t>(packed[test::kUpxUnpackedSizeAt + 2]) << 16;
  const struct {
    const char* what;
    size_t at;
    uint64_t value;
    qlxs::IncompleteReason reason;
  } cases[] = {
      {"unpacked size of 4 GB", test::kUpxUnpackedSizeAt, 0xFFFFFFFF, qlxs::IncompleteReason::kLimit},
      {"unpacked size larger than the stream", test::kUpxUnpackedSizeAt, unpacked + 4096, qlxs::IncompleteReason::kDamaged},
      {"unpacked size smaller than the stream", test::kUpxUnpackedSizeAt, unpacked / 2, qlxs::IncompleteReason::kDamaged},
      {"packed size past the file", test::kUpxPackedSizeAt, 0x7FFFFFFF, qlxs::IncompleteReason::kDamaged},
      {"packed size of nothing", test::kUpxPackedSizeAt, 0, qlxs::IncompleteReason::kDamaged},
      {"no method of ours", test::kUpxPackHeaderAt + 6, 99, qlxs::IncompleteReason::kUnsupported},
      {"stream overwritten", test::kUpxPackedDataAt + 64, 0x5A5A5A5A5A5A5A5A, qlxs::IncompleteReason::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = packed;
    Put(bytes, c.at, c.value, c.at == test::kUpxPackHeaderAt + 6 ? 1 : c.at >= test::kUpxPackedDataAt ? 8 : 4);
    const ScanReport report = Scan(bytes);
    EXPECT_FALSE(report.infected);
    ASSERT_EQ(report.incomplete.size(), 1u);
    EXPECT_EQ(report.incomplete.front().member, u"[UPX unpacked]");
    EXPECT_EQ(report.incomplete.front().reason, c.reason) << report.incomplete.front().detail;
  }
}

TEST_F(ExecutableTest, LyingNsisHeadersEndAsDamage) {
  const std::string solid = Fixture("eicar.txt.nsis-solid-zlib.exe");
  const size_t first = solid.find("\xEF\xBE\xAD\xDENullsoftInst") - 4;
  ASSERT_LT(first, solid.size());
  const std::string stub = solid.substr(0, first);
  // A first header, then a solid deflated stream whose script header claims 4 GB.
  std::string huge_script(28, '\0');
  huge_script.replace(4, 16, "\xEF\xBE\xAD\xDENullsoftInst");
  const std::string stream = RawDeflate(std::string("\xF0\xFF\xFF\xFF", 4) + std::string(1000, 'x'));
  Put(huge_script, 20, 0xFFFFFFF0, 4);
  Put(huge_script, 24, 28 + stream.size() + 4, 4);
  huge_script += stream + std::string(4, '\0');

  std::string total_too_long = solid;
  Put(total_too_long, first + 24, 0xFFFFFFF0, 4);
  std::string block_too_long = Fixture("eicar.txt.nsis-zlib.exe");
  const size_t block_first = block_too_long.find("\xEF\xBE\xAD\xDENullsoftInst") - 4;
  Put(block_too_long, block_first + 28, 0xFFFFFFF0, 4);  // the header block's length
  // NSIS's bzip2 form with a block overwritten in its middle.
  std::string cut_bzip2 = Fixture("eicar.txt.nsis-solid-bzip2.exe");
  const size_t bzip2_first = cut_bzip2.find("\xEF\xBE\xAD\xDENullsoftInst") - 4;
  for (size_t i = bzip2_first + 28 + 200; i < bzip2_first + 28 + 264; ++i) cut_bzip2[i] = '\xA5';
  const struct {
    const char* what;
    std::string bytes;
    qlxs::IncompleteReason reason;
  } cases[] = {
      {"script header of 4 GB", stub + huge_script, qlxs::IncompleteReason::kDamaged},
      {"data longer than the file", total_too_long, qlxs::IncompleteReason::kDamaged},
      {"block longer than the data", block_too_long, qlxs::IncompleteReason::kDamaged},
      {"bzip2 block cut short", cut_bzip2, qlxs::IncompleteReason::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanReport report = Scan(c.bytes);
    EXPECT_FALSE(report.infected);
    ASSERT_FALSE(report.incomplete.empty());
    EXPECT_EQ(report.incomplete.front().reason, c.reason) << report.incomplete.front().detail;
  }
  // Random damage to each compressor's data (the first header left whole): the installer is
  // still walked, and no decoder reads or writes out of bounds (the sanitizers watch).
  std::mt19937 random(5);
  for (const char* name : {"eicar.txt.nsis-solid-bzip2.exe", "eicar.txt.nsis-bzip2.exe", "eicar.txt.nsis-solid-lzma.exe",
                           "eicar.txt.nsis-zlib.exe"}) {
    const std::string installer = Fixture(name);
    const size_t data = installer.find("\xEF\xBE\xAD\xDENullsoftInst") + 24;
    for (int round = 0; round < 40; ++round) {
      std::string damaged = installer;
      for (int flips = 0; flips < 3; ++flips)
        damaged[data + random() % (damaged.size() - data)] ^= static_cast<char>(1 + random() % 255);
      const ScanReport report = Scan(damaged);
      EXPECT_TRUE(report.infected || !report.incomplete.empty() || report.members_scanned > 0) << name;
    }
  }
}

// Every variant at every bit width on data with literals, near, far and repeated matches, and
// each cut short or flipped: decoded exactly, or refused.
TEST(NrvTest, EveryVariantAndWidthRoundTripsAndRefusesDamage) {
  std::mt19937 random(11);
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>(random() % 7 + 'a');
  std::string noise(8000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  data += noise + data.substr(100, 5000) + std::string(3000, 'z') + noise.substr(10, 4000);
  const struct {
    test::UpxMethod method;
    nrv::Variant variant;
  } variants[] = {{test::UpxMethod::kNrv2b, nrv::Variant::k2B},
                  {test::UpxMethod::kNrv2d, nrv::Variant::k2D},
                  {test::UpxMethod::kNrv2e, nrv::Variant::k2E}};
  const std::pair<size_t, nrv::BitWidth> widths[] = {{1, nrv::BitWidth::k8}, {2, nrv::BitWidth::kLe16}, {4, nrv::BitWidth::kLe32}};
  for (const auto& v : variants) {
    for (const auto& [bytes, width] : widths) {
      SCOPED_TRACE(static_cast<int>(v.method) * 10 + static_cast<int>(bytes));
      const std::string packed = test::NrvEncoder(v.method, bytes).Encode(data);
      EXPECT_LT(packed.size(), data.size() / 2);
      std::string out(data.size(), '\0');
      ASSERT_TRUE(nrv::Decode(v.variant, width, packed, out));
      EXPECT_EQ(out, data);
      // Any other variant or width does not give the data back.
      std::string other(data.size(), '\0');
      const nrv::Variant next = v.variant == nrv::Variant::k2E ? nrv::Variant::k2B : static_cast<nrv::Variant>(static_cast<int>(v.variant) + 1);
      EXPECT_FALSE(nrv::Decode(next, width, packed, other) && other == data);
      // Cut short, or the output stated too small or too large.
      for (size_t keep : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1}) {
        std::string cut(data.size(), '\0');
        EXPECT_FALSE(nrv::Decode(v.variant, width, std::string_view(packed).substr(0, keep), cut)) << keep;
      }
      for (size_t size : {data.size() - 1, data.size() + 1, size_t{0}}) {
        std::string wrong(size, '\0');
        EXPECT_FALSE(nrv::Decode(v.variant, width, packed, wrong)) << size;
      }
      // Random damage: refused or decoded within the output, never past it (sanitizers watch).
      for (int round = 0; round < 50; ++round) {
        std::string damaged = packed;
        damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        std::string any(data.size(), '\0');
        nrv::Decode(v.variant, width, damaged, any);
      }
    }
  }
}

}  // namespace
}  // namespace qws::scan
