// Signature containers (.cvd, .cld, .cud, .tar.gz) built here with libarchive and a header of
// their own: unpacked, refused when damaged, and repacked by module_set as a signed module set
// that the engine loads.
#include "tools/module_set/signature_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "scanlib/manifest.h"
#include "scanlib/signature_set.h"

namespace qws::tools {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// Writes a ustar archive into a fixed 1 MiB buffer, gzipped on request; `used` receives the bytes
// written, and the buffer is cut to that size only after the close has flushed the rest.
std::string Tar(const Files& files, bool gzip) {
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_ustar(writer.get());
  if (gzip) archive_write_add_filter_gzip(writer.get());
  std::string buffer(1 << 20, '\0');
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const auto& [name, bytes] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    EXPECT_EQ(archive_write_header(writer.get(), entry), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(writer.get(), bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
  buffer.resize(used);
  return buffer;
}

// A container: the 512-byte header with the MD5 of `body` (or `md5` when given), then `body`.
std::string Container(const std::string& body, std::string md5 = {}) {
  // By default the header's MD5 fits the body; passing any other digest makes a container whose
  // header does not fit.
  if (md5.empty()) md5 = crypto::ToHex(crypto::Md5(body));
  // The header is padded with spaces to exactly 512 bytes; its 27 is what the unpacked header
  // reports as "version 27" in the test below.
  std::string header = "ClamAV-VDB:13 Dec 2026 10-00 +0000:27:4:90:" + md5 + ":c2lnbmF0dXJl:builder:1765620000";
  header.resize(512, ' ');
  return header + body;
}

// Three files are signature modules the unpacker takes (.ndb, .ldb, .fp) and three are skipped;
// the expected name lists follow this order.
const Files kFiles = {
    {"COPYING", "the licence"},
    {"daily.info", "daily.ndb:1:abc\n"},
    {"daily.ndb", "Body.Cat:0:*:636174\n"},
    {"daily.ldb", "Logical.Dog;Target:0;0&1;646f67;67\n"},  // one line not usable: a pattern too short
    {"daily.fp", "44d88612fea8a8f36de82e1278abb02f:68:Allowed\n"},
    {"daily.cfg", "DOCONF:0x0:0:0\n"},
};

std::vector<std::string> Names(const SignatureArchive& archive) {
  std::vector<std::string> names;
  for (const SignatureFile& file : archive.files) names.push_back(file.name);
  return names;
}

TEST(SignatureArchive, UnpacksTheSignatureFilesItKnows) {
  const std::vector<std::string> known = {"daily.ndb", "daily.ldb", "daily.fp"};
  const std::vector<std::string> skipped = {"COPYING", "daily.info", "daily.cfg"};
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"daily.cvd", Container(Tar(kFiles, true))},
      {"daily.cud", Container(Tar(kFiles, true))},
      {"daily.cld", Container(Tar(kFiles, false))},
      {"daily.cld", Container(Tar(kFiles, false), std::string(32, '0'))},  // unpacked since: MD5 of the original
      {"daily.tar.gz", Tar(kFiles, true)},
      {"DAILY.TGZ", Tar(kFiles, true)},
  };
  // Containers and plain .tar.gz or .TGZ files unpack to the same three files, so the extension is
  // matched without regard to case; files[0] is daily.ndb.
  for (const auto& row : rows) {
    std::string error;
    const auto archive = UnpackSignatureArchive(row.name, row.bytes, error);
    ASSERT_TRUE(archive) << row.name << ": " << error;
    EXPECT_EQ(Names(*archive), known) << row.name;
    EXPECT_EQ(archive->skipped, skipped) << row.name;
    EXPECT_EQ(archive->files[0].bytes, "Body.Cat:0:*:636174\n");
    if (row.bytes.starts_with("ClamAV-VDB:")) {
      EXPECT_NE(archive->header.find("version 27"), std::string::npos) << archive->header;
      EXPECT_NE(archive->header.find("the digital signature is not checked"), std::string::npos);
    }
  }
  std::string error;
  // A .cld over an uncompressed tar is accepted with a header it does not fit, and the header text
  // says so; the same header over a gzipped tar is refused in the next test.
  const auto cld = UnpackSignatureArchive("daily.cld", Container(Tar(kFiles, false), std::string(32, '0')), error);
  ASSERT_TRUE(cld);
  EXPECT_NE(cld->header.find("MD5 not checked"), std::string::npos) << cld->header;
  // The directory part of a member's path is dropped, so only the base name is kept.
  const auto nested = UnpackSignatureArchive("x.tar.gz", Tar({{"db/main.hdb", "x"}}, true), error);
  ASSERT_TRUE(nested) << error;
  EXPECT_EQ(Names(*nested), std::vector<std::string>{"main.hdb"});
}

TEST(SignatureArchive, RefusesDamagedOnes) {
  std::string flipped = Container(Tar(kFiles, true));
  // Byte 600 lies in the body after the 512-byte header, so one flipped bit there leaves the
  // header's MD5 unfit for the contents.
  flipped[600] ^= 0x20;
  std::string cut = Tar(kFiles, true);
  // Half a gzipped tar: the header check does not apply to it, so the archive reader must notice
  // the cut.
  cut.resize(cut.size() / 2);
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } rows[] = {
      {"daily.cvd", flipped, "does not fit the contents"},
      {"daily.cld", Container(Tar(kFiles, true), std::string(32, '0')), "does not fit the contents"},
      {"daily.cvd", Container("not a tar archive at all"), "the archive"},
      {"daily.cvd", "ClamAV-VDB:too short", "no signature container header"},
      {"daily.cvd", std::string(600, 'x'), "no signature container header"},
      {"daily.cvd", Container(Tar(kFiles, true)).replace(0, 40, std::string(40, '-')), "no signature container header"},
      {"broken.tar.gz", cut, "the archive"},
      {"twice.tar.gz", Tar({{"a.ndb", "1"}, {"b/a.ndb", "2"}}, true), "two members named a.ndb"},
  };
  // Each damaged input must be refused, and its error must contain the expected phrase.
  for (const auto& row : rows) {
    std::string error;
    EXPECT_FALSE(UnpackSignatureArchive(row.name, row.bytes, error)) << row.error;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.error << " / " << error;
  }
}

// Reads a whole file as bytes; a file that is missing gives an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The tool itself: the container's signature files become a signed module set the engine reads.
TEST(SignatureArchive, ModuleSetRepacksAContainer) {
  const fs::path work = fs::path(testing::TempDir()) / "signature_archive_test";
  // The work directory is emptied first, so a manifest left by an earlier run cannot satisfy the
  // final check.
  fs::remove_all(work);
  fs::create_directories(work);
  // The key tool writes a private and a public key; paths are single-quoted because the command
  // goes through the shell.
  ASSERT_EQ(std::system(("'" QWS_MODULE_KEYS "' '" + (work / "k.key").string() + "' '" + (work / "k.pub").string() + "'").c_str()), 0);
  std::string good = Container(Tar(kFiles, true));
  std::string bad = good;
  // One bit changed in the body at byte 700 makes the container's MD5 check fail when module_set
  // reads it.
  bad[700] ^= 1;
  Write(work / "daily.cvd", good);
  Write(work / "broken.cvd", bad);
  // Runs module_set with the private key, a build number, an output directory and one input, sends
  // stderr to the log, and returns the shell's exit status.
  auto build = [&](const std::string& input, const fs::path& out) {
    const std::string command = "'" QWS_MODULE_SET "' build --key '" + (work / "k.key").string() + "' --build 23001 --out '" +
                                out.string() + "' '" + (work / input).string() + "' 2>'" + (work / "log").string() + "'";
    return std::system(command.c_str());
  };
  ASSERT_EQ(build("daily.cvd", work / "set"), 0) << Read(work / "log");
  const std::string log = Read(work / "log");
  EXPECT_NE(log.find("3 signature files taken, 3 other files skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("daily.ldb: 1 line not usable: 1 the body pattern cannot be used"), std::string::npos) << log;

  const std::string manifest_text = Read(work / "set" / std::string(scan::kManifestName));
  const auto key = crypto::ParsePublicKey(Read(work / "k.pub"));
  ASSERT_TRUE(key);
  // The manifest must verify against the public key with the signature file the tool wrote next to
  // it.
  EXPECT_TRUE(scan::VerifyManifest(manifest_text, Read(work / "set" / std::string(scan::kManifestSignatureName)), *key));
  const auto manifest = scan::ParseManifest(manifest_text);
  ASSERT_TRUE(manifest);
  scan::SignatureSet set;
  std::vector<std::string> names;
  // Each module named in the manifest is parsed in the format its name implies, so the set holds
  // exactly what the engine would load.
  for (const scan::ManifestModule& module : manifest->modules) {
    names.push_back(module.name);
    scan::ParseModule(scan::FormatOfModuleName(module.name), Read(work / "set" / module.name), set);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"daily.ndb", "daily.ldb", "daily.fp"}));
  // One body comes from daily.ndb and one allow-list entry from daily.fp; the .ldb line was
  // rejected, as the log said.
  EXPECT_EQ(set.bodies.size(), 1u);
  EXPECT_EQ(set.allowed.size(), 1u);

  // The broken container must make the build fail, name the MD5 in the log, and write no manifest
  // at all.
  EXPECT_NE(build("broken.cvd", work / "broken-set"), 0);
  EXPECT_NE(Read(work / "log").find("broken.cvd\": the header's MD5"), std::string::npos) << Read(work / "log");
  EXPECT_FALSE(fs::exists(work / "broken-set" / std::string(scan::kManifestName)));
}

}  // namespace
}  // namespace qws::tools
