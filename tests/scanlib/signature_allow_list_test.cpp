// Allow-lists (.fp, .sfp) and signatures switched off (.ign2) through the engine: an object on
// the allow-list is clean whatever matched it, a member on it too, and a switched-off signature
// finds nothing.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "scanlib/engine.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Hex;
using test::MakeZip;

// kListed contains EVIL, so Qws.Body matches it, but its MD5 is on the .fp list below, so a scan
// of it must come back clean.
const std::string kListed = "EVIL, but known to be fine";
// kOther also contains EVIL and is not listed itself; it is the member of listed_zip_, whose
// SHA-256 is listed as a whole.
const std::string kOther = "EVIL and unlisted";
const std::string kHashed = "known by its digest";

// An allow-list line is the hex digest, the object's size in bytes and a name; for kListed, which
// is 26 bytes long, that is "<hex>:26:Allowed".
std::string Entry(const std::string& digest, const std::string& object) {
  return crypto::ToHex(digest) + ":" + std::to_string(object.size()) + ":Allowed\n";
}

class AllowListTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the two archives exist before Load
  // reads them; engine_ must stay declared after them.
  AllowListTest() : listed_zip_(MakeZip({{"other.txt", kOther}}, true)),
                    encrypted_zip_(MakeZip({{"secret.exe", "x"}}, false, 0x0001)),
                    engine_(Load()) {}

  // All the modules go into one set, and the empty rejection summary checks that every line was
  // usable; the .sfp module lists one archive by SHA-256 and the other by SHA-1.
  SignatureSet Load() const {
    SignatureSet set;
    ParseModule(ModuleFormat::kNdb, "Qws.Body:0:*:" + Hex("EVIL") + "\n", set);
    ParseModule(ModuleFormat::kLdb, "Qws.Logical;Target:0;0&1;" + Hex("EVIL") + ";" + Hex("known") + "\n", set);
    ParseModule(ModuleFormat::kHdb, crypto::ToHex(crypto::Md5(kHashed)) + ":*:Qws.Hash\n", set);
    ParseModule(ModuleFormat::kFp, Entry(crypto::Md5(kListed), kListed), set);
    ParseModule(ModuleFormat::kSfp,
                Entry(crypto::Sha256(listed_zip_), listed_zip_) + Entry(crypto::Sha1(encrypted_zip_), encrypted_zip_),
                set);
    EXPECT_EQ(set.RejectionSummary(), "");
    return set;
  }
  // Archives are switched on so that zip members are opened and scanned one by one.
  ScanReport Scan(const std::string& object, const Engine& engine) const {
    MemorySource source(object);
    ScanSwitches switches;
    switches.archives = true;
    return engine.Scan(source, switches);
  }

  const std::string listed_zip_, encrypted_zip_;
  Engine engine_;
};

TEST_F(AllowListTest, ListedObjectsAreClean) {
  EXPECT_EQ(Scan(kOther, engine_).threat, "Qws.Body");
  EXPECT_EQ(Scan(kHashed, engine_).threat, "Qws.Hash");

  const struct {
    const char* what;
    std::string object;
  } clean[] = {
      {"listed by MD5", kListed},
      {"a listed member", MakeZip({{"fine.txt", kListed}}, true)},
      {"a listed archive (SHA-256) with a threat inside", listed_zip_},
      {"a listed archive (SHA-1) with an encrypted member", encrypted_zip_},
  };
  // Each row must be neither infected nor incomplete; for the encrypted archive, this shows that
  // the listing also covers a member that could not be read.
  for (const auto& row : clean) {
    const ScanReport report = Scan(row.object, engine_);
    EXPECT_FALSE(report.infected) << row.what << ": " << report.threat;
    EXPECT_TRUE(report.incomplete.empty()) << row.what;
  }
  // The same archives, one byte longer: not listed.
  EXPECT_EQ(Scan(listed_zip_ + "!", engine_).threat, "Qws.Body");
  // With the listing lost, the encrypted member is reported as the one part left unscanned.
  EXPECT_EQ(Scan(encrypted_zip_ + "!", engine_).incomplete.size(), 1u);
}

TEST_F(AllowListTest, IgnoredSignaturesFindNothing) {
  SignatureSet set = Load();
  // A bare name switches off Qws.Body, and a name followed by a digest switches off Qws.Hash, as
  // the two scans below expect.
  ParseModule(ModuleFormat::kIgn2, "Qws.Body\nQws.Hash:" + crypto::ToHex(crypto::Md5("line")) + "\n", set);
  EXPECT_EQ(set.RejectionSummary(), "");
  const Engine engine(std::move(set));
  EXPECT_FALSE(Scan(kHashed, engine).infected);
  EXPECT_FALSE(Scan(kOther, engine).infected);
  // The logical signature is not switched off.
  EXPECT_EQ(Scan("EVIL, known", engine).threat, "Qws.Logical");
}

}  // namespace
}  // namespace qws::scan
