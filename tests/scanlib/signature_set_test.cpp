/*
 * Tests the parsing of signature modules and the hash store built from them. CategoryOf sorts a
 * signature name into a category by its prefix, and FormatOfModuleName picks a module format from
 * the file extension. ParseModule appends each usable line of a module to a SignatureSet and
 * counts every other line in rejected_lines, keeping a reason for each. ParseBodyPattern turns a
 * hex body into segments joined by gaps. HashSignatures takes records through Add, and Sort must
 * run before Find or indexing return them in order.
 */
#include "scanlib/signature_set.h"

#include <gtest/gtest.h>

namespace qws::scan {
namespace {

TEST(SignatureSet, CategoriesComeFromTheNamePrefix) {
  EXPECT_EQ(CategoryOf("PUA.Win.Toolbar"), Category::kUnwanted);
  EXPECT_EQ(CategoryOf("Unsafe.Tool.Remote"), Category::kUnsafe);
  EXPECT_EQ(CategoryOf("Suspicious.Packer"), Category::kSuspicious);
  EXPECT_EQ(CategoryOf("Win.Trojan.Agent"), Category::kMalware);
  // The prefix test is case-sensitive, so a lowercase "pua." prefix falls through to the malware
  // category.
  EXPECT_EQ(CategoryOf("pua.lower"), Category::kMalware);
}

TEST(SignatureSet, ModuleFormatsByExtension) {
  // Extensions match in any case ("HDB", "FP"). A bare "ndb" with no dot, or ".ldb" with nothing
  // before the dot, gives kUnknown.
  EXPECT_EQ(FormatOfModuleName("main.HDB"), ModuleFormat::kHdb);
  EXPECT_EQ(FormatOfModuleName("x.hsb"), ModuleFormat::kHsb);
  EXPECT_EQ(FormatOfModuleName("daily.ndb"), ModuleFormat::kNdb);
  EXPECT_EQ(FormatOfModuleName("ndb"), ModuleFormat::kUnknown);
  EXPECT_EQ(FormatOfModuleName("daily.ldb"), ModuleFormat::kLdb);
  EXPECT_EQ(FormatOfModuleName("local.FP"), ModuleFormat::kFp);
  EXPECT_EQ(FormatOfModuleName("local.sfp"), ModuleFormat::kSfp);
  EXPECT_EQ(FormatOfModuleName("local.ign2"), ModuleFormat::kIgn2);
  EXPECT_EQ(FormatOfModuleName("main.mdb"), ModuleFormat::kMdb);
  EXPECT_EQ(FormatOfModuleName("main.msb"), ModuleFormat::kMsb);
  EXPECT_EQ(FormatOfModuleName("main.cvd"), ModuleFormat::kUnknown);
  EXPECT_EQ(FormatOfModuleName(".ldb"), ModuleFormat::kUnknown);
  EXPECT_EQ(FormatOfModuleName("manifest.txt"), ModuleFormat::kUnknown);
}

TEST(SignatureSet, HashLinesKeepUsableOnesAndCountTheRest) {
  SignatureSet set;
  ParseModule(ModuleFormat::kHdb,
              "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test\r\n"
              "\n"
              "44d88612fea8a8f36de82e1278abb02f:*:AnySize\n"
              "44d88612fea8a8f36de82e1278abb02:68:ShortDigest\n"
              "44d88612fea8a8f36de82e1278abb02f:6x:BadSize\n"
              "44d88612fea8a8f36de82e1278abb02f:68:\n"
              "da39a3ee5e6b4b0d3255bfef95601890afd80709:0:Sha1InHdb\n",
              set);
  // Of the seven lines, the blank one is neither kept nor counted. Eicar-Test (its CRLF dropped)
  // and AnySize are kept. The four rejected lines are the 31-digit digest, the size "6x", the
  // empty name and the 40-digit SHA-1 in an hdb module.
  ASSERT_EQ(set.hashes.size(), 2u);
  EXPECT_EQ(set.hashes[0].name, "Eicar-Test");
  EXPECT_EQ(set.hashes[0].size, 68u);
  // The 32 hex digits are stored as 16 raw bytes.
  EXPECT_EQ(set.hashes[0].digest.size(), 16u);
  EXPECT_TRUE(set.hashes[1].any_size);
  EXPECT_EQ(set.rejected_lines, 4u);

  // A second module parsed into the same set appends to it, and rejected_lines keeps counting: the
  // earlier 4 plus the MD5 line, which an hsb module refuses, make 5.
  ParseModule(ModuleFormat::kHsb,
              "da39a3ee5e6b4b0d3255bfef95601890afd80709:0:Empty.Sha1\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:*:Empty.Sha256\n"
              "44d88612fea8a8f36de82e1278abb02f:68:Md5InHsb\n",
              set);
  ASSERT_EQ(set.hashes.size(), 4u);
  EXPECT_EQ(set.hashes[2].kind, DigestKind::kSha1);
  EXPECT_EQ(set.hashes[3].kind, DigestKind::kSha256);
  EXPECT_EQ(set.rejected_lines, 5u);
}

TEST(SignatureSet, BodyLinesWithTargetsAndOffsets) {
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb,
              "A:0:*:41424344\n"
              "B:1:EOF-10:4142??44\n"
              "C:6:100:4142*4344\n"
              "D:3:*:41424344\n"          // HTML target: needs normalised text
              "E:1:EP-10,4:41424344\n"
              "F:0:*:4142zz\n"
              "G:0:S-1+2:41424344\n",
              set);
  // A, B, C and E are kept. D (target 3), F (the digits "zz") and G (the offset "S-1+2") are
  // rejected, one for each reason in the summary.
  ASSERT_EQ(set.bodies.size(), 4u);
  EXPECT_EQ(set.bodies[1].target, TargetType::kExecutable);
  EXPECT_EQ(set.bodies[1].offset_kind, OffsetKind::kFromEnd);
  EXPECT_EQ(set.bodies[1].offset, 10u);
  EXPECT_EQ(set.bodies[2].offset_kind, OffsetKind::kFromStart);
  EXPECT_EQ(set.bodies[2].segments.size(), 2u);
  // "EP-10,4" reads as 10 bytes before the entry point, with up to 4 bytes of shift.
  EXPECT_EQ(set.bodies[3].offset_kind, OffsetKind::kEntryPoint);
  EXPECT_TRUE(set.bodies[3].offset_backwards);
  EXPECT_EQ(set.bodies[3].max_shift, 4u);
  EXPECT_EQ(set.rejected_lines, 3u);
  EXPECT_EQ(set.RejectionSummary(),
            "3 lines not usable: 1 target type 3 needs normalised text, 1 the body pattern cannot be used, "
            "1 the offset cannot be read");
}

TEST(SignatureSet, PatternSegmentsGapsAndAnchors) {
  std::vector<PatternSegment> segments;
  // A short exact gap becomes wildcards; a ranged one starts a new segment.
  ASSERT_TRUE(ParseBodyPattern("4142{2}43444546{3-7}47484950", segments));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].length, 8u);
  EXPECT_EQ(segments[0].anchor, "CDEF");
  EXPECT_EQ(segments[0].anchor_offset, 4u);
  EXPECT_EQ(segments[1].gap_min, 3u);
  EXPECT_EQ(segments[1].gap_max, 7u);

  // "{-5}" gives 0..5, "{6-}" has no upper bound, and '*' is a gap of 0 to unbounded.
  ASSERT_TRUE(ParseBodyPattern("4142{-5}4344{6-}4546*4748", segments));
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[1].gap_min, 0u);
  EXPECT_EQ(segments[1].gap_max, 5u);
  EXPECT_EQ(segments[2].gap_max, kUnbounded);
  EXPECT_EQ(segments[3].gap_min, 0u);

  // The group counts as one byte and "5?" and "?6" as one byte each, giving 5 in all. Only the
  // exact bytes 44 45 can be the anchor.
  ASSERT_TRUE(ParseBodyPattern("(41|42|43)4445?6a?", segments));
  EXPECT_EQ(segments[0].length, 5u);
  EXPECT_EQ(segments[0].anchor, "DE");

  // Refused patterns include empty or one-byte bodies, a '*' at either end, unclosed or
  // non-numeric gaps, alternatives of unequal length or a lone alternative, single exact bytes
  // split by wildcards, a minimum above the maximum, and an odd number of digits.
  for (const char* bad : {"", "41", "*4142", "4142*", "4142{3", "4142{x}4344", "(41|4243)4445",
                          "(41)4243", "41??42", "4142{5-2}4344", "41424"}) {
    EXPECT_FALSE(ParseBodyPattern(bad, segments)) << bad;
  }
}

// A digest of `length` copies of `fill`, long enough to suit a given kind.
std::string Digest(size_t length, char fill) { return std::string(length, fill); }

// Names of the signatures Find visits, in order.
std::vector<std::string> Found(const HashSignatures& store, DigestKind kind, uint64_t size,
                               std::string_view digest) {
  std::vector<std::string> names;
  // The visit returns false so that Find goes on to every match, and the names are collected in
  // visit order.
  store.Find(kind, size, digest, [&](std::string_view name) {
    names.emplace_back(name);
    return false;
  });
  return names;
}

TEST(HashSignatures, LookupsBySizeThenDigestWithAnySizeAfter) {
  HashSignatures store;
  struct Entry {
    DigestKind kind;
    std::string digest;
    bool any_size;
    uint64_t size;
    const char* name;
  };
  // The entries are added out of order on purpose: B before A, an any-size record between sized
  // ones, and SHA-256 before SHA-1.
  const std::vector<Entry> entries = {
      {DigestKind::kMd5, Digest(16, 'b'), false, 100, "Md5.B.100"},
      {DigestKind::kMd5, Digest(16, 'a'), false, 100, "Md5.A.100"},
      {DigestKind::kMd5, Digest(16, 'a'), true, 0, "Md5.A.Any"},
      {DigestKind::kMd5, Digest(16, 'a'), false, 101, "Md5.A.101"},
      {DigestKind::kMd5, Digest(16, 'a'), false, 100, "Md5.A.100.Second"},
      {DigestKind::kSha256, Digest(32, 'a'), false, uint64_t{1} << 40, "Sha256.Large"},
      {DigestKind::kSha1, Digest(20, 'c'), false, 0, "Sha1.Empty"},
  };
  for (const Entry& e : entries)
    ASSERT_TRUE(store.Add(e.kind, e.digest, e.any_size, e.size, e.name)) << e.name;
  store.Sort();
  ASSERT_EQ(store.size(), entries.size());

  using Names = std::vector<std::string>;
  // Equal signatures keep their order; that size comes before any size.
  EXPECT_EQ(Found(store, DigestKind::kMd5, 100, Digest(16, 'a')),
            (Names{"Md5.A.100", "Md5.A.100.Second", "Md5.A.Any"}));
  // An empty digest visits every MD5 record of size 100 ordered by digest (A before B), and then
  // the any-size record.
  EXPECT_EQ(Found(store, DigestKind::kMd5, 100, ""),
            (Names{"Md5.A.100", "Md5.A.100.Second", "Md5.B.100", "Md5.A.Any"}));
  // B is stored only at size 100, so size 101 finds nothing.
  EXPECT_EQ(Found(store, DigestKind::kMd5, 101, Digest(16, 'b')), Names{});
  EXPECT_EQ(Found(store, DigestKind::kMd5, 7, Digest(16, 'a')), Names{"Md5.A.Any"});
  EXPECT_EQ(Found(store, DigestKind::kSha256, uint64_t{1} << 40, Digest(32, 'a')),
            Names{"Sha256.Large"});
  EXPECT_EQ(Found(store, DigestKind::kSha256, 0, ""), Names{});
  EXPECT_EQ(Found(store, DigestKind::kSha1, 0, Digest(20, 'c')), Names{"Sha1.Empty"});
  // A digest of another length never matches.
  EXPECT_EQ(Found(store, DigestKind::kSha1, 0, Digest(16, 'c')), Names{});

  // The visit ends the search when it says so.
  int visits = 0;
  // Find returns true when a visit has stopped it, here on the second call.
  EXPECT_TRUE(
      store.Find(DigestKind::kMd5, 100, "", [&](std::string_view) { return ++visits == 2; }));
  EXPECT_EQ(visits, 2);

  // The records as views, sorted kind by kind.
  EXPECT_EQ(store[0].name, "Md5.A.100");
  // Index 4 comes after the three size-100 records and the size-101 one, so records sort by size
  // before digest, with any-size records last.
  EXPECT_EQ(store[4].name, "Md5.A.Any");
  EXPECT_TRUE(store[4].any_size);
  // SHA-1 sorts before SHA-256 although it was added after.
  EXPECT_EQ(store[5].kind, DigestKind::kSha1);
  EXPECT_EQ(store[6].size, uint64_t{1} << 40);
  EXPECT_EQ(store[6].digest, Digest(32, 'a'));
}

TEST(HashSignatures, RefusesWhatDoesNotFit) {
  HashSignatures store;
  // Add refuses a digest whose length does not suit its kind. kAnySize is refused as an explicit
  // size.
  EXPECT_FALSE(store.Add(DigestKind::kMd5, Digest(32, 'a'), false, 1, "Long"));
  EXPECT_FALSE(store.Add(DigestKind::kSha256, Digest(16, 'a'), false, 1, "Short"));
  EXPECT_FALSE(
      store.Add(DigestKind::kMd5, Digest(16, 'a'), false, HashSignatures::kAnySize, "Reserved"));
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace qws::scan
