/*
 * Tests the body matcher, which scans data fed in blocks against the body signatures parsed from
 * ndb module lines and reports the index of one signature that matched. Match builds a matcher and
 * a scan, feeds the data in blocks of one size and turns the found index into a name. The tests
 * cover pattern features at several block sizes, many signatures in one pass, the per-signature
 * accept filter, and agreement with the reference matcher on random inputs.
 */
#include "scanlib/body_matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/scanlib/reference_body_matcher.h"

namespace qws::scan {
namespace {

// Gives two lower-case digits per byte, high nibble first, so "AB" becomes "4142", the form that
// module lines use for signature bodies.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The name of the signature that matches `data` fed in blocks of `block` bytes, or "".
std::string Match(const SignatureSet& set, const std::string& data, size_t block) {
  BodyMatcher matcher(set.bodies);
  BodyScan scan(matcher, data.size(), [](const BodySignature&) { return true; });
  // Feed returning true stops feeding early; Finish still gives the verdict afterwards.
  for (size_t at = 0; at < data.size(); at += block) {
    if (scan.Feed(data.data() + at, std::min(block, data.size() - at))) break;
  }
  // found() is dereferenced only after Finish has returned true.
  return scan.Finish() ? set.bodies[*scan.found()].name : "";
}

// One ndb module line, the data to scan, and whether any match is expected.
struct Case {
  const char* line;
  std::string data;
  bool matches;
};

TEST(BodyMatcher, PatternFeaturesInAnyBlockSize) {
  const std::string pad(300, '.');
  const std::vector<Case> cases = {
      {"S:0:*:", "xxABCDxx", true},
      {"S:0:*:4142??44", "..AB!D..", true},
      {"S:0:*:4142??44", "..AB!!D..", false},
      {"S:0:*:41424?", "ABC", true},
      {"S:0:*:41424?", "ABc", false},
      {"S:0:*:4142?3", "ABS", true},
      {"S:0:*:4142(43|58)44", "ABXD", true},
      {"S:0:*:4142(43|58)44", "ABYD", false},
      {"S:0:*:4142{2-4}4344", "AB..CD", true},
      {"S:0:*:4142{2-4}4344", "AB.CD", false},
      {"S:0:*:4142{2-4}4344", "AB.....CD", false},
      {"S:0:*:4142{-3}4344", "ABCD", true},
      {"S:0:*:4142{4-}4344", "AB...CD AB....CD", true},
      {"S:0:*:4142{4-}4344", "AB...CD", false},
      {"S:0:*:4142*4344*4546", "AB" + pad + "CD" + pad + "EF", true},
      {"S:0:*:4142*4344*4546", "EF" + pad + "CD" + pad + "AB", false},
      {"S:0:*:4142{200}4344", "AB" + std::string(200, 'x') + "CD", true},
      {"S:0:*:4142{200}4344", "AB" + std::string(199, 'x') + "CD", false},
      {"S:0:3:41424344", "xxxABCD", true},
      {"S:0:2:41424344", "xxxABCD", false},
      {"S:0:EOF-4:41424344", "ABCDxxABCD", true},
      {"S:0:EOF-5:41424344", "ABCDxxABCD", false},
      {"S:1:*:41424344", "MZ..ABCD", true},
      {"S:1:*:41424344", "ZM..ABCD", false},
      // Overlapping anchors: the second occurrence completes the match.
      {"S:0:*:4141414142", "AAAAAAAB", true},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    // This line has an empty body, which is completed here with Hex("ABCD"), that is "41424344".
    if (line == "S:0:*:") line += Hex("ABCD");
    SignatureSet set;
    ParseModule(ModuleFormat::kNdb, line, set);
    ASSERT_EQ(set.bodies.size(), 1u) << line;
    // Blocks of 1 and 3 bytes split anchors and gaps across Feed calls, while 4096 bytes hands
    // over each case's data in one call.
    for (size_t block : {size_t{1}, size_t{3}, size_t{4096}}) {
      EXPECT_EQ(!Match(set, c.data, block).empty(), c.matches) << line << " on " << c.data.substr(0, 20)
                                                               << " in blocks of " << block;
    }
  }
}

TEST(BodyMatcher, ManySignaturesInOnePass) {
  SignatureSet set;
  std::string module;
  // Each body is "marker-N!", so the "!" stops a shorter number from matching inside a longer one.
  for (int i = 0; i < 2000; ++i) module += "Sig." + std::to_string(i) + ":0:*:" + Hex("marker-" + std::to_string(i) + "!") + "\n";
  ParseModule(ModuleFormat::kNdb, module, set);
  ASSERT_EQ(set.bodies.size(), 2000u);
  std::string data(100000, 'z');
  // The 12 bytes written here are exactly "marker-1234!", so only Sig.1234 matches: Sig.123 needs
  // "!" where this data has "4".
  data.replace(70000, 12, "marker-1234!");
  EXPECT_EQ(Match(set, data, 4096), "Sig.1234");
  EXPECT_EQ(Match(set, std::string(100000, 'z'), 4096), "");
}

TEST(BodyMatcher, SignaturesThatAreNotAcceptedAreSkipped) {
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "PUA.First:0:*:" + Hex("ABCD") + "\nSecond:0:*:" + Hex("WXYZ") + "\n", set);
  BodyMatcher matcher(set.bodies);
  const std::string data = "ABCD....WXYZ";
  // The filter rejects PUA.First even though ABCD comes first, so the scan must go on to WXYZ.
  BodyScan scan(matcher, data.size(), [](const BodySignature& s) { return s.name != "PUA.First"; });
  scan.Feed(data.data(), data.size());
  ASSERT_TRUE(scan.Finish());
  EXPECT_EQ(set.bodies[*scan.found()].name, "Second");
}

// The filter and the chaining of segments against the plain matcher: random signatures and data
// over a few letters (so that matches and near misses are common), fed in random blocks.
TEST(BodyMatcher, SameVerdictsAsAPlainMatcherOnRandomInputs) {
  // The fixed seed makes every trial repeatable.
  std::mt19937 random(7);
  int matched = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    SignatureSet set;
    std::string module;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) module += test::RandomBodyLine(random, "S" + std::to_string(i));
    ParseModule(ModuleFormat::kNdb, module, set);
    // Trials in which no line parsed into a signature are skipped.
    if (set.bodies.empty()) continue;
    const std::string data = test::RandomData(random, 200);
    std::vector<bool> expected;
    bool any = false;
    for (const BodySignature& signature : set.bodies) {
      expected.push_back(test::ReferenceMatches(signature, data));
      any = any || expected.back();
    }
    BodyMatcher matcher(set.bodies);
    BodyScan scan(matcher, data.size(), [](const BodySignature&) { return true; });
    // Each block is 1 to 40 bytes, cut to what is left, and `at` advances only after a block is
    // fed.
    for (size_t at = 0; at < data.size();) {
      const size_t block = std::min<size_t>(1 + random() % 40, data.size() - at);
      if (scan.Feed(data.data() + at, block)) break;
      at += block;
    }
    const bool found = scan.Finish();
    ASSERT_EQ(found, any) << module << "on " << Hex(data);
    if (found) {
      // Only checks that the reported signature is one the reference also matches, since several
      // may match.
      EXPECT_TRUE(expected[*scan.found()]) << module << "on " << Hex(data);
      ++matched;
    }
  }
  // Both verdicts must have been tried often, or the comparison says little.
  EXPECT_GT(matched, 400);
  // Out of 4000 trials, these bounds require more than 400 matches and more than 400 non-matches.
  EXPECT_LT(matched, 3600);
}

}  // namespace
}  // namespace qws::scan
