// Every container format through the engine's one dispatch: fixtures built at test time with
// Debian's tools (make_container_fixtures.sh) or, where Debian has no writer, by
// container_writers.h, each holding the EICAR test file or a small test executable. Each must
// be recognised as its format, and the threat found under its member path; the test executable
// by a body signature and, separately, by a hash signature. Prints the formats table of the
// README as it goes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/u16.h"
#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"
#include "tests/scanlib/container_writers.h"
#include "tests/scanlib/mail_writers.h"
#include "tests/scanlib/ole2_writer.h"
#include "tests/scanlib/pdf_writer.h"
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/upx_writer.h"
#include "tests/scanlib/zip_writers.h"

namespace qws::scan {
namespace {

namespace fs = std::filesystem;
using test::Eicar;
using test::Hex;

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string rather
// than an error, which is why the tests check fs::exists before relying on what comes back.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes the bytes verbatim, replacing any earlier file. The stream is a temporary, so it is
// flushed and closed at the end of this statement, and the file is complete before any later line
// reads it.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A small Windows executable's stub: MZ header, PE signature, and a text that the test
// module's malware signature names.
std::string TestExecutable() {
  std::string exe = "MZ";
  // Zero-fill up to offset 0x3C, then store 0x80 there as a four-byte little-endian number: the PE
  // header's offset that the MZ header points to.
  exe.resize(0x3C, '\0');
  exe += std::string("\x80\0\0\0", 4);
  // Padding to 0x80 puts the "PE\0\0" signature exactly at the offset just stored, so a reader
  // following that pointer finds it.
  exe.resize(0x80, '\0');
  exe += std::string("PE\0\0\x64\x86", 6);
  // The marker text starts at 0x200 and is followed by 64 bytes of 0xCC. MakeEngine hashes this
  // same function's output, so changing any byte here also changes the hash signature. The shell
  // scripts get these bytes through the payload file written in SetUpTestSuite.
  exe.resize(0x200, '\0');
  return exe + "QWS-TEST-SAMPLE-container-MALWARE-PAYLOAD" + std::string(64, '\xCC');
}

// The two payloads each fixture is made for. FileOf gives the payload's file name, which is both
// the member name inside most fixtures and the prefix of every fixture file, e.g. "eicar.com.zip"
// or "sample.exe.zip".
enum class Payload { kEicar, kExecutable };
const char* FileOf(Payload payload) { return payload == Payload::kEicar ? "eicar.com" : "sample.exe"; }

// One row of the formats table. Its file and member are templates that Expand fills in once per
// payload, so one row covers two fixture files.
struct Fixture {
  std::string file;     // in the fixture folder; {} stands for the payload's file name
  std::string format;   // the reader that must recognise it
  std::string library;  // for the formats table
  std::string member;   // the member path the threat is reported under; {} as above
  // The member is an unpacked program image: the payload lies inside it, not at its start, and
  // no hash of the original file can match it.
  bool unpacked = false;
};

// Replaces each "{}" with the payload's file name, searching again from the start after every
// replacement; the loop ends because neither file name holds "{}". For example, "{}.tar » {}" with
// kEicar gives "eicar.com.tar » eicar.com".
std::string Expand(std::string text, Payload payload) {
  for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, FileOf(payload));
  return text;
}

// Every format, with the fixture that shows it.
const Fixture kFixtures[] = {
    {"{}.zip", "ZIP", "our reader (zlib)", "{}"},
    {"{}.bzip2.zip", "ZIP", "our reader (libbz2)", "{}"},
    {"{}.deflate64.zip", "ZIP", "our reader (our Deflate64)", "{}"},
    {"{}.implode.zip", "ZIP", "our reader (our implode)", "{}"},
    {"{}.lzma.zip", "ZIP", "our reader (liblzma)", "{}"},
    {"{}.xz.zip", "ZIP", "our reader (liblzma)", "{}"},
    {"{}.zstd.zip", "ZIP", "our reader (libzstd)", "{}"},
    {"{}.zip64.zip", "ZIP", "our reader (zlib)", "{}"},
    {"{}.streamed.zip", "ZIP", "our reader (zlib)", "{}"},
    {"{}.7z", "7z", "libarchive", "{}"},
    {"{}.nested.7z", "7z", "libarchive, our reader", "inner.zip \u00BB {}"},
    {"{}.rar4.rar", "RAR", "libarchive", "{}"},
    {"{}.rar5.rar", "RAR", "libarchive", "{}"},
    {"{}.stored.cab", "CAB", "libmspack", "{}"},
    {"{}.mszip.cab", "CAB", "libmspack", "{}"},
    {"{}.chm", "CHM", "libmspack", "{}"},
    {"{}.ustar.tar", "tar", "libarchive", "{}"},
    {"{}.pax.tar", "tar", "libarchive", "{}"},
    {"{}.gnu.tar", "tar", "libarchive", "{}"},
    {"{}.tar.gz", "gzip", "libarchive", "{}.tar \u00BB {}"},
    {"{}.bin.cpio", "cpio", "libarchive", "{}"},
    {"{}.be.cpio", "cpio", "libarchive", "{}"},
    {"{}.odc.cpio", "cpio", "libarchive", "{}"},
    {"{}.newc.cpio", "cpio", "libarchive", "{}"},
    {"{}.a", "ar", "libarchive", "{}"},
    {"{}.iso", "ISO 9660", "libarchive", "{}"},
    {"{}.lzh", "LHA", "libarchive", "{}"},
    {"{}.xar", "XAR", "libarchive", "{}"},
    {"{}.gz", "gzip", "libarchive", "{}"},
    {"{}.bz2", "bzip2", "libarchive", "{}"},
    {"{}.xz", "xz", "libarchive", "{}"},
    {"{}.lzma", "lzma", "libarchive", "{}"},
    {"{}.zst", "zstd", "libarchive", "{}"},
    {"{}.Z", "compress", "libarchive", "{}"},
    {"{}_", "SZDD", "libmspack", "{}"},
    {"{}.kwj", "KWAJ", "libmspack", "{}"},
    {"{}.eml", "MIME", "our reader", "{}"},
    {"{}.qp.eml", "MIME", "our reader", "{}"},
    {"{}.nested.eml", "MIME", "our reader", "forward.eml \u00BB {}"},
    {"{}.uu.eml", "MIME", "our reader", "{}"},
    {"{}.mbox", "mbox", "our reader", "message 2 \u00BB {}"},
    {"{}.uu", "uuencode", "our reader", "{}"},
    {"{}.b64.uu", "uuencode", "our reader", "{}"},
    {"{}.xx", "uuencode", "our reader", "{}"},
    {"{}.hqx", "BinHex", "our reader", "{}"},
    {"{}.tnef", "TNEF", "our reader", "{}"},
    {"{}.rtf", "RTF", "our reader", "{}"},
    {"{}.v3.ole2", "OLE2", "our reader", "Data/{}"},
    {"{}.v4.ole2", "OLE2", "our reader", "Data/{}"},
    {"{}.vba.doc", "OLE2", "our reader", "Macros/VBA/Module1 (source)"},
    {"{}.msi", "OLE2", "our reader", "{}"},
    {"{}.pdf", "PDF", "our reader", "{}"},
    {"{}.objstm.pdf", "PDF", "our reader (zlib)", "{}"},
    {"{}.flate.pdf", "PDF", "our reader (zlib)", "{}"},
    {"{}.ahx.pdf", "PDF", "our reader", "obj 4 0"},
    {"{}.a85-flate.pdf", "PDF", "our reader (zlib)", "obj 4 0"},
    {"{}.lzw.pdf", "PDF", "our reader", "obj 4 0"},
    {"{}.rl.pdf", "PDF", "our reader", "obj 4 0"},
    {"{}.png.pdf", "PDF", "our reader (zlib)", "obj 4 0"},
    {"{}.sfx.zip.exe", "executable", "our readers (PE, ZIP)", "{}"},
    {"{}.sfx-appended.zip.exe", "executable", "our readers (PE, ZIP)", "{}"},
    {"{}.sfx.7z.exe", "executable", "our ELF reader, libarchive", "{}"},
    {"{}.sfx-appended.7z.exe", "executable", "our PE reader, libarchive", "{}"},
    {"{}.sfx.rar.exe", "executable", "our PE reader, libarchive", "{}"},
    {"{}.sfx.cab.exe", "executable", "our PE reader, libmspack", "{}"},
    {"{}.nsis-solid-lzma.exe", "executable", "our NSIS reader (liblzma)", "[NSIS] file 1"},
    {"{}.nsis-lzma.exe", "executable", "our NSIS reader (liblzma)", "[NSIS] file 1"},
    {"{}.nsis-solid-zlib.exe", "executable", "our NSIS reader (zlib)", "[NSIS] file 1"},
    {"{}.nsis-zlib.exe", "executable", "our NSIS reader (zlib)", "[NSIS] file 1"},
    {"{}.nsis-solid-bzip2.exe", "executable", "our NSIS reader (its bzip2 form)", "[NSIS] file 1"},
    {"{}.nsis-bzip2.exe", "executable", "our NSIS reader (its bzip2 form)", "[NSIS] file 1"},
    {"{}.upx-nrv2b.pe32.exe", "executable", "our UPX reader (NRV2B)", "[UPX unpacked]", true},
    {"{}.upx-nrv2d.pe32.exe", "executable", "our UPX reader (NRV2D)", "[UPX unpacked]", true},
    {"{}.upx-nrv2e.pe32.exe", "executable", "our UPX reader (NRV2E)", "[UPX unpacked]", true},
    {"{}.upx-lzma.pe32.exe", "executable", "our UPX reader (liblzma)", "[UPX unpacked]", true},
    {"{}.upx-nrv2b.pe64.exe", "executable", "our UPX reader (NRV2B)", "[UPX unpacked]", true},
    {"{}.upx-nrv2d.pe64.exe", "executable", "our UPX reader (NRV2D)", "[UPX unpacked]", true},
    {"{}.upx-nrv2e.pe64.exe", "executable", "our UPX reader (NRV2E)", "[UPX unpacked]", true},
    {"{}.upx-lzma.pe64.exe", "executable", "our UPX reader (liblzma)", "[UPX unpacked]", true},
    {"{}.upx-nrv2e.elf", "executable", "our UPX reader (NRV2E)", "[UPX unpacked]", true},
    {"{}.upx-lzma.elf", "executable", "our UPX reader (liblzma)", "[UPX unpacked]", true},
};

// Where each fixture came from, for the table.
std::string Maker(const std::string& file) {
  // Suffixes are tried in this order and the first one that ends the name wins. Each longer suffix
  // therefore stands before every shorter one it ends with: ".tar.gz" before ".gz", ".b64.uu"
  // before ".uu", "-solid-lzma.exe" before "-lzma.exe", and ".zip" and ".7z" last. A name exactly
  // equal to a suffix does not match, since the size test is strict.
  static const std::pair<const char*, const char*> makers[] = {
      {".bzip2.zip", "zip -Z bzip2"}, {".deflate64.zip", "7z -mm=Deflate64"}, {".lzma.zip", "7z -mm=LZMA"},
      {".xz.zip", "7z -mm=XZ"}, {".zstd.zip", "written by the test, libzstd"}, {".zip64.zip", "zip -fz"},
      {".implode.zip", "written by the test, our implode encoder"}, {".streamed.zip", "zip -fd to a pipe"},
      {".nested.eml", "Python's email, attached message"}, {".qp.eml", "Python's email, quoted-printable"},
      {".uu.eml", "uuencode in a mail's text"}, {".eml", "Python's email, base64, RFC 2231 name"},
      {".mbox", "Python's mailbox"}, {".b64.uu", "uuencode -m"}, {".uu", "uuencode, two files"},
      {".xx", "written by the test (xxencode)"}, {".hqx", "binhex (macutils)"}, {".tnef", "written by the test"},
      {".rtf", "written by the test, OLE1 package"},
      {".v3.ole2", "written by the test, 512-byte sectors"}, {".v4.ole2", "written by the test, 4096-byte sectors"},
      {".vba.doc", "written by the test, VBA module compressed"}, {".msi", "msibuild"},
      {".objstm.pdf", "qpdf --object-streams=generate"}, {".flate.pdf", "qpdf --stream-data=compress"},
      {".ahx.pdf", "written by the test, ASCIIHex"}, {".a85-flate.pdf", "written by the test, ASCII85 and Flate"},
      {".lzw.pdf", "written by the test, LZW"}, {".rl.pdf", "written by the test, RunLength"},
      {".png.pdf", "written by the test, Flate with PNG predictors"}, {".pdf", "written by the test, an embedded file"},
      {".nested.7z", "zip, then 7z"}, {".rar", "written by the test, stored"}, {".cab", "gcab"},
      {".tar.gz", "tar -z"}, {".tar", "tar"}, {".be.cpio", "written by the test"}, {".cpio", "cpio"},
      {".a", "ar"}, {".iso", "genisoimage"}, {".lzh", "written by the test, -lh0-"}, {".xar", "bsdtar"},
      {".gz", "gzip"}, {".bz2", "bzip2"}, {".xz", "xz"}, {".lzma", "xz --format=lzma"}, {".zst", "zstd"},
      {".Z", "compress"}, {"_", "mscompress"}, {".sfx.zip.exe", "MinGW stub + zip, zip -A"},
      {".sfx-appended.zip.exe", "MinGW stub + zip"}, {".sfx.7z.exe", "7z -sfx (Debian's 7zCon.sfx, a Linux program)"},
      {".sfx-appended.7z.exe", "MinGW stub + 7z"},
      {".sfx.rar.exe", "MinGW stub + RAR written by the test"}, {".sfx.cab.exe", "MinGW stub + gcab"},
      {"-solid-lzma.exe", "makensis, /SOLID lzma"}, {"-lzma.exe", "makensis, lzma"},
      {"-solid-zlib.exe", "makensis, /SOLID zlib"}, {"-zlib.exe", "makensis, zlib"},
      {"-solid-bzip2.exe", "makensis, /SOLID bzip2"}, {"-bzip2.exe", "makensis, bzip2"},
      {".pe32.exe", "i686 MinGW program packed by the test (UPX layout)"},
      {".pe64.exe", "x86-64 MinGW program packed by the test (UPX layout)"},
      {".elf", "gcc program packed by the test (UPX layout)"}, {".kwj", "written by the test"}, {".chm", "written by the test"}, {".zip", "zip"}, {".7z", "7z"}};
  for (const auto& [suffix, maker] : makers)
    if (file.size() > strlen(suffix) && file.compare(file.size() - strlen(suffix), strlen(suffix), suffix) == 0)
      return maker;
  // "?" in the table marks a fixture name that no suffix ends.
  return "?";
}

// Builds every fixture once for the whole suite in a fresh folder under /tmp and shares it through
// folder_. Each test reads from that folder, some add files of their own, and TearDownTestSuite
// removes all of it.
class ContainersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qws-containers-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the path of the
    // folder it created.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new fs::path(pattern);
    // Both payloads get the same set of fixtures, told apart by the payload file name that
    // prefixes each, so they all sit side by side in one folder.
    for (Payload payload : {Payload::kEicar, Payload::kExecutable}) {
      const std::string name = FileOf(payload);
      const std::string content = payload == Payload::kEicar ? Eicar() : TestExecutable();
      fs::create_directories(*folder_ / "payload");
      Write(*folder_ / "payload" / name, content);
      // Each path is wrapped in single quotes for the shell, and stderr is joined to stdout.
      // QWS_SOURCE_DIR is a string literal joined to its neighbours at compile time. A nonzero
      // exit stops the suite and shows the command.
      const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_container_fixtures.sh' '" +
                                  (*folder_ / "payload" / name).string() + "' '" + folder_->string() + "' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      // The formats no Debian tool writes.
      Write(*folder_ / (name + ".rar4.rar"), test::MakeRar4(name, content));
      Write(*folder_ / (name + ".rar5.rar"), test::MakeRar5(name, content));
      Write(*folder_ / (name + ".be.cpio"), test::MakeBigEndianCpio(name, content));
      Write(*folder_ / (name + ".lzh"), test::MakeLha(name, content));
      Write(*folder_ / (name + ".chm"), test::MakeChm(name, content));
      // This script must finish before the lines below, which read its stub64.exe and carrier
      // files. stub64.exe has no payload prefix, so both payloads wrap the same stub.
      const std::string executables = "'" QWS_SOURCE_DIR "/tests/scanlib/make_executable_fixtures.sh' '" +
                                      (*folder_ / "payload" / name).string() + "' '" + folder_->string() + "' 2>&1";
      ASSERT_EQ(std::system(executables.c_str()), 0) << executables;
      // A self-extracting RAR here is the stub's bytes followed directly by a RAR 4 archive of the
      // payload.
      Write(*folder_ / (name + ".sfx.rar.exe"), Read(*folder_ / "stub64.exe") + test::MakeRar4(name, content));
      // Each of the four methods packs the 32-bit and 64-bit PE carriers and the ELF carrier,
      // giving every payload twelve packed files named like "eicar.com.upx-nrv2b.pe32.exe".
      for (const auto& [method, label] : {std::pair{test::UpxMethod::kNrv2b, "nrv2b"}, {test::UpxMethod::kNrv2d, "nrv2d"},
                                          {test::UpxMethod::kNrv2e, "nrv2e"}, {test::UpxMethod::kLzma, "lzma"}}) {
        for (const auto& [bits, carrier] : {std::pair{"pe32", ".carrier32.exe"}, {"pe64", ".carrier64.exe"}})
          Write(*folder_ / (name + ".upx-" + label + "." + bits + ".exe"), test::UpxPe(Read(*folder_ / (name + carrier)), method));
        Write(*folder_ / (name + ".upx-" + label + ".elf"), test::UpxElf(Read(*folder_ / (name + ".carrier.elf")), method));
      }
      // Splits "eicar.com" or "sample.exe" at its first dot, so MakeKwaj gets the base name and
      // the extension as two arguments. Both payload names contain a dot, so dot + 1 stays in
      // range.
      const size_t dot = name.find('.');
      // These two archives go through the test's own ZIP writer. The member is already compressed
      // by the test (zstd here, implode on the next line), and the method number is written
      // alongside it.
      Write(*folder_ / (name + ".zstd.zip"), test::WriteZip({{name, content, 93, test::ZstdPacked(content), 0, {}}}));
      Write(*folder_ / (name + ".implode.zip"), test::WriteZip({{name, content, 6, test::Implode(content), 0, {}}}));
      Write(*folder_ / (name + ".kwj"), test::MakeKwaj(name.substr(0, dot), name.substr(dot + 1), content));
      Write(*folder_ / (name + ".xx"), test::MakeXxencode(name, content));
      Write(*folder_ / (name + ".tnef"), test::MakeTnef("SAMPLE~1.BIN", name, content));
      Write(*folder_ / (name + ".rtf"), test::MakeRtf(name, content, true));
      // Both writers return an empty string when every file was written; any other text fails the
      // suite and is shown as the reason.
      ASSERT_EQ(test::WriteOle2Fixtures(folder_->string(), name, content), "");
      ASSERT_EQ(test::WritePdfFixtures(folder_->string(), name, content, QWS_SOURCE_DIR "/tests/scanlib/make_pdf_fixtures.sh"), "");
    }
  }
  // Removes the folder with everything in it, including files the tests add such as short.kwj and
  // the bombs folder, then frees the path.
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // Signatures of one kind only, so that each kind shows it finds the member on its own.
  enum class Kind { kEicar, kBody, kHash, kEicarAnywhere };
  // Builds an engine from signatures of one kind only. kEicar and kEicarAnywhere differ only in
  // the offset field, 0 or *, so the second also matches EICAR inside an unpacked image. kBody
  // loads the test module's body signatures. kHash uses the MD5 and size of TestExecutable, which
  // match only a member byte for byte equal to that payload.
  static Engine MakeEngine(Kind kind) {
    SignatureSet set;
    if (kind == Kind::kEicar) ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + Hex(Eicar()) + "\n", set);
    if (kind == Kind::kEicarAnywhere) ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:*:" + Hex(Eicar()) + "\n", set);
    if (kind == Kind::kBody) ParseModule(ModuleFormat::kNdb, Read(QWS_SOURCE_DIR "/scanlib/signatures/qws_test.ndb"), set);
    if (kind == Kind::kHash) {
      const std::string exe = TestExecutable();
      ParseModule(ModuleFormat::kHdb, crypto::ToHex(crypto::Md5(exe)) + ":" + std::to_string(exe.size()) +
                                          ":Qws.Test.ExecutableHash\n", set);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT works only in void functions. A rejected
    // line would leave the engine without its signature, and every later check would then fail for
    // another reason.
    EXPECT_EQ(set.rejected_lines, 0u);
    return Engine(std::move(set));
  }

  // Archives are switched on so the engine opens containers. The {} leaves the archive limits at
  // their defaults, and the file's own name is passed in UTF-16.
  static ScanReport Scan(const Engine& engine, const fs::path& file) {
    MemorySource source(Read(file));
    ScanSwitches switches;
    switches.archives = true;
    return engine.Scan(source, switches, {}, file.filename().u16string());
  }

  // Set by SetUpTestSuite and shared by every test; it is null before that runs and deleted in
  // TearDownTestSuite.
  static fs::path* folder_;
};
fs::path* ContainersTest::folder_ = nullptr;

// For each fixture and each payload, the file must exist, be recognised as the row's format from
// its first bytes, and yield the payload's threat under the expected member with nothing left
// incomplete. One Markdown row is printed per fixture, with a yes or no for each signature kind.
TEST_F(ContainersTest, EveryFormatIsRecognisedAndItsMemberFoundByEverySignatureKind) {
  // The engines are built once, outside the loop, and reused for every fixture.
  const Engine eicar = MakeEngine(Kind::kEicar), body = MakeEngine(Kind::kBody), hash = MakeEngine(Kind::kHash);
  const Engine eicar_anywhere = MakeEngine(Kind::kEicarAnywhere);
  std::printf("| Format | Read by | Fixture | EICAR | body signature | hash signature |\n|---|---|---|---|---|---|\n");
  for (const Fixture& fixture : kFixtures) {
    // Table cells by column: 0 is EICAR, filled during the kEicar pass; 1 (body) and 2 (hash) are
    // both filled during the kExecutable pass.
    std::string found[3];
    for (Payload payload : {Payload::kEicar, Payload::kExecutable}) {
      const fs::path file = *folder_ / Expand(fixture.file, payload);
      SCOPED_TRACE(file.filename().string());
      ASSERT_TRUE(fs::exists(file)) << "fixture missing";
      const std::string bytes = Read(file);
      // Recognition sees only the first kRecognitionBytes bytes, so each format must show itself
      // at its start. substr clamps to the file's size when the file is shorter.
      const ContainerReader* reader = RecogniseContainer(std::string_view(bytes).substr(0, kRecognitionBytes));
      ASSERT_NE(reader, nullptr) << "not recognised";
      EXPECT_EQ(reader->name(), fixture.format);
      const std::u16string member = Utf8ToU16(Expand(fixture.member, payload));
      // Each check ties an engine and a payload to the threat it must report and the table column
      // it fills. Unpacked fixtures use the EICAR engine that matches at any offset.
      const struct {
        const Engine& engine;
        Payload payload;
        const char* threat;
        int column;
      } checks[] = {{fixture.unpacked ? eicar_anywhere : eicar, Payload::kEicar, "Eicar-Test-Signature", 0},
                    {body, Payload::kExecutable, "Qws.TestSample-Malware", 1},
                    {hash, Payload::kExecutable, "Qws.Test.ExecutableHash", 2}};
      // A check runs only in the pass for its own payload: one scan for kEicar and two for
      // kExecutable.
      for (const auto& check : checks) {
        if (check.payload != payload) continue;
        // An unpacked image is not byte for byte the original file, so the hash check cannot
        // match; it is recorded with its reason instead of being scanned.
        if (fixture.unpacked && check.column == 2) {
          found[2] = "no: an unpacked image is not the original file";
          continue;
        }
        const ScanReport report = Scan(check.engine, file);
        EXPECT_EQ(report.threat, check.threat);
        EXPECT_EQ(report.member, member);
        // gtest evaluates the streamed message only when the expectation fails, that is when
        // incomplete is non-empty, so front() is never taken on an empty list.
        EXPECT_TRUE(report.incomplete.empty()) << U16ToUtf8(report.incomplete.front().member) << ": "
                                               << report.incomplete.front().detail;
        // "yes" needs both the threat and the member path to match; any mismatch has already been
        // reported by the expectations above.
        found[check.column] = report.threat == check.threat && report.member == member ? "yes" : "no";
      }
    }
    // Printed after both passes so that all three cells are filled. The row names the EICAR
    // fixture's file and where it came from.
    std::printf("| %s | %s | `%s`, %s | %s | %s | %s |\n", fixture.format.c_str(), fixture.library.c_str(),
                Expand(fixture.file, Payload::kEicar).c_str(), Maker(fixture.file).c_str(), found[0].c_str(),
                found[1].c_str(), found[2].c_str());
  }
}

// Archives from libarchive's own test suite: RAR 4 and 5 with real compression, LHA -lh6-.
TEST_F(ContainersTest, ArchivesOfOtherWritersAreReadWhole) {
  SignatureSet set;
  // Rar5Counters is anchored at offset 0 of a member, so it matches only a decompressed member
  // that begins with those 20 bytes. The other three signatures match anywhere in their member.
  ParseModule(ModuleFormat::kNdb,
              "Qws.Test.Rar4Text:0:*:" + Hex("test text document") + "\n" +
                  "Qws.Test.Rar5Stored:0:*:" + Hex("hello libarchive test suite!") + "\n" +
                  "Qws.Test.Rar5Counters:0:0:" + Hex(std::string("\0\0\0\0\0\0\0\0\1\0\0\0\5\0\0\0\x0b\0\0\0", 20)) + "\n" +
                  "Qws.Test.LhaText:0:*:" + Hex("file 1") + "\n",
              set);
  const Engine engine(std::move(set));
  const struct {
    const char* file;
    const char* threat;
    std::u16string member;
  } cases[] = {
      {"test_read_format_rar.rar", "Qws.Test.Rar4Text", u"test.txt"},
      {"test_read_format_rar5_stored.rar", "Qws.Test.Rar5Stored", u"helloworld.txt"},
      {"test_read_format_rar5_compressed.rar", "Qws.Test.Rar5Counters", u"test.bin"},
      {"test_read_format_lha_lh6.lzh", "Qws.Test.LhaText", u"file1"},
  };
  // These fixtures are read from the source tree, not from the suite's folder, and each must
  // report its threat under the named member.
  for (const auto& c : cases) {
    const fs::path file = fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures") / c.file;
    ASSERT_TRUE(fs::exists(file)) << file;
    const ScanReport report = Scan(engine, file);
    EXPECT_EQ(report.threat, c.threat) << c.file;
    EXPECT_EQ(report.member, c.member) << c.file;
  }
  // A cabinet of three folders, MSZIP, LZX and Quantum: each member found by the digest
  // libmspack's own tests give for it.
  const fs::path cab = QWS_SOURCE_DIR "/tests/scanlib/fixtures/mszip_lzx_qtm.cab";
  // Each digest gets an engine of its own, so a report under the expected member shows that this
  // one member decoded to the expected bytes. The * in the size field lets the line match a member
  // of any size.
  for (const auto& [digest, member] : {std::pair{"940cba86658fbceb582faecd2b5975d1", u"mszip.txt"},
                                       std::pair{"703474293b614e7110b3eb8ac2762b53", u"lzx.txt"},
                                       std::pair{"98fcfa4962a0f169a3c7fdbcb445cf17", u"qtm.txt"}}) {
    SignatureSet digests;
    ParseModule(ModuleFormat::kHdb, std::string(digest) + ":*:Qws.Test.CabMember\n", digests);
    // The temporary Engine lives until the end of this full expression, which covers the whole
    // Scan call.
    const ScanReport report = Scan(Engine(std::move(digests)), cab);
    EXPECT_EQ(report.threat, "Qws.Test.CabMember") << digest;
    EXPECT_EQ(report.member, member);
  }
}

// Crafted containers end as damaged, never as clean: libmspack's regression files that once made
// a decoder loop for ever, and three that container_fuzz found: a KWAJ header cut short
// (libmspack freed fields it had not set), a cabinet after which it read through a cleared
// handle, and cpio archives whose member name claims gigabytes, at once or after junk that
// libarchive would skip (it would allocate them).
TEST_F(ContainersTest, CraftedContainersEndAsDamaged) {
  const Engine eicar = MakeEngine(Kind::kEicar);
  // A KWAJ header cut short, written at test time into the suite's folder; its eleven bytes are
  // given as they stand.
  Write(*folder_ / "short.kwj", std::string("KWAJ\x88\xF0\x27\xD1\x00\x51\x5D", 11));
  for (const fs::path& file : {fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/cve-2010-2800-mszip-infinite-loop.cab"),
                               fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/cve-2014-9556-qtm-infinite-loop.cab"),
                               fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/crafted-null-handle.cab"),
                               fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/crafted-long-name.cpio"),
                               fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/crafted-junk-then-long-name.cpio"),
                               *folder_ / "short.kwj"}) {
    // Each file must end not infected, with a damaged entry first in its incomplete list.
    // ASSERT_FALSE ends the test on an empty list, before front() is taken.
    const ScanReport report = Scan(eicar, file);
    EXPECT_FALSE(report.infected) << file;
    ASSERT_FALSE(report.incomplete.empty()) << file;
    EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kDamaged) << file;
  }
  // The cpio archives are refused before libarchive sees them, not after it allocated.
  for (const auto& [file, detail] : {std::pair{"crafted-long-name.cpio", "a member's name length ("},
                                     std::pair{"crafted-junk-then-long-name.cpio", "a member's name length ("}}) {
    // rfind with position 0 tries only a match starting at the first character, so a result of 0
    // means the detail begins with the given prefix.
    const ScanReport cpio = Scan(eicar, fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures") / file);
    ASSERT_FALSE(cpio.incomplete.empty()) << file;
    EXPECT_EQ(cpio.incomplete.front().detail.rfind(detail, 0), 0u) << cpio.incomplete.front().detail;
  }
}

// Encrypted members, and an archive whose directory is encrypted, are named with their reason
// and never reported clean or infected.
TEST_F(ContainersTest, EncryptedMembersAreNotFullyScanned) {
  const Engine eicar = MakeEngine(Kind::kEicar);
  // Expected members are listed in report order. An empty name stands for the archive itself, and
  // the RAR fixture expects two entries, foo.txt then bar.txt.
  const struct {
    fs::path file;
    std::vector<std::u16string> members;
  } cases[] = {
      {*folder_ / "eicar.com.encrypted.7z", {u"eicar.com"}},
      {*folder_ / "eicar.com.encrypted.zip", {u"eicar.com"}},
      {*folder_ / "eicar.com.encrypted-directory.7z", {u""}},  // the archive itself
      {fs::path(QWS_SOURCE_DIR "/tests/scanlib/fixtures/test_read_format_rar_encryption_data.rar"), {u"foo.txt", u"bar.txt"}},
  };
  // Every incomplete entry must give the encrypted reason, and the list of their members must
  // equal the expected one exactly, in count and in order.
  for (const auto& c : cases) {
    const ScanReport report = Scan(eicar, c.file);
    EXPECT_FALSE(report.infected) << c.file;
    std::vector<std::u16string> members;
    for (const Incomplete& part : report.incomplete) {
      EXPECT_EQ(part.reason, qlxs::IncompleteReason::kEncrypted) << c.file << " " << part.detail;
      members.push_back(part.member);
    }
    EXPECT_EQ(members, c.members) << c.file;
  }
}

// Bombs end at a limit, named as such, and never as clean or infected: how fast and in how
// little memory is the container benchmark's to show (bench/container_bench.cpp).
TEST_F(ContainersTest, BombsStopAtTheirLimit) {
  const fs::path bombs = *folder_ / "bombs";
  // The script writes its bombs, at its "small" setting, into the bombs subfolder of the suite's
  // folder, which is removed along with that folder.
  const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_bombs.sh' '" + bombs.string() + "' small 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Two more bombs come from the test's own writers: an overlapping ZIP, given 64 << 20 =
  // 67,108,864 as its first argument, and a nest of ZIPs.
  Write(bombs / "overlapping.zip", test::MakeOverlappingZip(64 << 20, 1000));
  // EICAR in a ZIP, wrapped eight more times in a ZIP holding "again.zip", makes nine levels. With
  // the depth limit at 5, the scan stops inside the fifth again.zip, as the expected path shows,
  // and never reaches EICAR.
  std::string recursive = test::MakeZip({{"eicar.com", Eicar()}}, true);
  for (int i = 0; i < 8; ++i) recursive = test::MakeZip({{"again.zip", recursive}}, true);
  Write(bombs / "deep.zip", recursive);
  const Engine eicar = MakeEngine(Kind::kEicar);
  const struct {
    const char* file;
    std::u16string where;  // the container whose limit ended it
    std::string limit;
  } cases[] = {
      {"nested.zip", u"lib0.zip \u00BB book0.zip \u00BB chapter0.zip \u00BB doc0.zip \u00BB page0.zip",
       "the nesting depth limit (5)"},
      {"overlapping.zip", u"", "the compression ratio limit (100:1)"},
      {"zeros.xz", u"", "the compression ratio limit (100:1)"},
      {"zeros.zst", u"", "the compression ratio limit (100:1)"},
      {"deep.zip", u"again.zip \u00BB again.zip \u00BB again.zip \u00BB again.zip \u00BB again.zip", "the nesting depth limit (5)"},
  };
  // Each bomb must end not infected, with exactly one incomplete entry. That entry gives the limit
  // reason, the container where the scan stopped (empty for the scanned file itself) and the
  // limit's wording.
  for (const auto& c : cases) {
    const ScanReport report = Scan(eicar, bombs / c.file);
    EXPECT_FALSE(report.infected) << c.file;
    ASSERT_EQ(report.incomplete.size(), 1u) << c.file;
    EXPECT_EQ(report.incomplete.front().reason, qlxs::IncompleteReason::kLimit) << c.file;
    EXPECT_EQ(report.incomplete.front().member, c.where) << c.file;
    EXPECT_EQ(report.incomplete.front().detail, c.limit) << c.file;
  }
}

}  // namespace
}  // namespace qws::scan
