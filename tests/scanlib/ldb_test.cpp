// Logical signatures through the engine: each row is one .ldb line, one object and the verdict
// that the format's public description gives for it. clamscan 1.4 gives the same verdicts for
// every row whose object it scans (it leaves out files under 6 bytes), but for the icon group,
// which it needs defined and this engine ignores.
#include <gtest/gtest.h>

#include "scanlib/engine.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Hex;

// Follows each byte with a NUL, so ASCII text becomes its UTF-16LE form: "a cat" turns into the 10
// bytes a,0,space,0,c,0,a,0,t,0. The rows for the ::w modifiers scan this form.
std::string Wide(const std::string& text) {
  std::string wide;
  for (char c : text) wide += {c, '\0'};
  return wide;
}

// One table entry: a label for failure messages, a single .ldb line, the bytes scanned, and
// whether that line must report them as infected.
struct Row {
  const char* what;
  std::string line;
  std::string object;
  bool infected;
};

// Parses one line into a fresh set and expects it to be accepted, so a row never passes only
// because its line was rejected. Each call builds its own engine, so no counts carry over between
// rows. Switches stay at their defaults unless a test passes its own.
ScanReport ScanWith(const std::string& line, const std::string& object, ScanSwitches switches = {}) {
  SignatureSet set;
  ParseModule(ModuleFormat::kLdb, line + "\n", set);
  EXPECT_EQ(set.RejectionSummary(), "") << line;
  Engine engine(std::move(set));
  MemorySource source(object);
  return engine.Scan(source, switches);
}

// The patterns cat, dog and eel are subsignatures 0, 1 and 2 in the order the line lists them. &
// and | group from the right, so "0&1|2" is 0&(1|2), which fails on "an eel" for want of a cat,
// while "2|0&1" is met by the eel alone.
TEST(LogicalSignatures, VerdictsFollowTheFormat) {
  const std::string cat = Hex("cat"), dog = Hex("dog"), eel = Hex("eel");
  // Worked cases: ">2,2" needs more than two matches from at least two distinct subsignatures, so
  // "cat cat dog" (3 matches, 2 distinct) passes and "cat cat cat" does not. In "abccat" the cat
  // starts at byte 3, so "1,4" (bytes 1 to 5) holds and "0,2" does not. On "a big cat", 9 bytes
  // long, EOF-3 points at byte 6, where the cat begins.
  const Row rows[] = {
      // Operators.
      {"and: both", "T;Target:0;0&1;" + cat + ";" + dog, "a cat and a dog", true},
      {"and: one missing", "T;Target:0;0&1;" + cat + ";" + dog, "a cat alone", false},
      {"or: either", "T;Target:0;0|1;" + cat + ";" + dog, "a dog alone", true},
      {"or: neither", "T;Target:0;0|1;" + cat + ";" + dog, "a bird", false},
      {"& and | group from the right", "T;Target:0;0&1|2;" + cat + ";" + dog + ";" + eel, "an eel", false},
      {"& and | group from the right, met", "T;Target:0;2|0&1;" + cat + ";" + dog + ";" + eel, "an eel", true},
      {"& and | group from the right, |", "T;Target:0;0|1&2;" + cat + ";" + dog + ";" + eel, "a big cat", true},
      {"parentheses", "T;Target:0;0&(1|2);" + cat + ";" + dog + ";" + eel, "an eel", false},
      {"parentheses, met", "T;Target:0;0&(1|2);" + cat + ";" + dog + ";" + eel, "cat, eel", true},
      // Counts.
      {"more than 2: 3", "T;Target:0;0>2;" + cat, "cat cat cat", true},
      {"more than 2: 2", "T;Target:0;0>2;" + cat, "cat cat", false},
      {"exactly 1: 1", "T;Target:0;0=1;" + cat, "one cat", true},
      {"exactly 1: 2", "T;Target:0;0=1;" + cat, "cat cat", false},
      {"fewer than 3: 2", "T;Target:0;1&0<3;" + cat + ";" + dog, "cat cat dog", true},
      {"fewer than 3: 3", "T;Target:0;1&0<3;" + cat + ";" + dog, "cat cat cat dog", false},
      {"fewer than 3: none", "T;Target:0;1&0<3;" + cat + ";" + dog, "one dog", true},
      {"group count, 2 distinct", "T;Target:0;(0|1)>2,2;" + cat + ";" + dog, "cat cat dog", true},
      {"group count, 1 distinct", "T;Target:0;(0|1)>2,2;" + cat + ";" + dog, "cat cat cat", false},
      {"group count, too few", "T;Target:0;(0|1)>2,2;" + cat + ";" + dog, "cat dog", false},
      {"group exactly, distinct", "T;Target:0;(0|1|2)=2,2;" + cat + ";" + dog + ";" + eel, "cat eel", true},
      {"group exactly, same twice", "T;Target:0;(0|1|2)=2,2;" + cat + ";" + dog + ";" + eel, "eel eel", false},
      // Subsignature offsets and patterns.
      {"offset: elsewhere", "T;Target:0;0;4:" + cat, "abccat", false},
      {"offset: exact", "T;Target:0;0;3:" + cat, "abccat", true},
      {"offset with shift", "T;Target:0;0;1,4:" + cat, "abccat", true},
      {"offset with shift, past it", "T;Target:0;0;0,2:" + cat, "abccat", false},
      {"offset from the end", "T;Target:0;0;EOF-3:" + cat, "a big cat", true},
      {"offset from the end, not there", "T;Target:0;0;EOF-3:" + cat, "a cat.", false},
      {"wildcards", "T;Target:0;0;" + Hex("ca") + "??" + "{1-3}" + Hex("do") + "(67|68)", "cat  doh", true},
      {"unbounded gap", "T;Target:0;0;" + Hex("ca") + "*" + Hex("og"), "cat ... dog", true},
      {"alternatives, none fits", "T;Target:0;0;" + Hex("do") + "(67|68)", "a dox!", false},
      // Modifiers.
      {"case-sensitive by default", "T;Target:0;0;" + Hex("cat"), std::string("MZ\0\0 a CAT", 9), false},
      {"::i", "T;Target:0;0;" + Hex("cAt") + "::i", "a big CaT", true},
      {"::i keeps other bytes", "T;Target:0;0;" + Hex("c-t") + "::i", "a big C_T", false},
      {"::i groups", "T;Target:0;0;" + Hex("ca") + "(74|64)::i", "a big CAD", true},
      {"::w", "T;Target:0;0;" + Hex("cat") + "::w", Wide("a cat"), true},
      {"::w is wide only", "T;Target:0;0;" + Hex("cat") + "::w", "a big cat", false},
      {"::wa ascii", "T;Target:0;0;" + Hex("cat") + "::wa", "a big cat", true},
      {"::wa wide", "T;Target:0;0;" + Hex("cat") + "::wa", Wide("a cat"), true},
      {"::a alone is ascii", "T;Target:0;0;" + Hex("cat") + "::a", "a big cat", true},
      {"::wi", "T;Target:0;0;" + Hex("cat") + "::wi", Wide("a CAT"), true},
      {"::f word", "T;Target:0;0;" + Hex("cat") + "::f", "a cat.", true},
      {"::f at both ends of the file", "T;Target:0;0;" + Hex("cat") + "::f", "cat", true},
      {"::f inside a word", "T;Target:0;0;" + Hex("cat") + "::f", "a cats", false},
      {"::f after a letter", "T;Target:0;0;" + Hex("cat") + "::f", "bobcat", false},
      {"::f, a later one is a word", "T;Target:0;0;" + Hex("cat") + "::f", "bobcat cat", true},
      {"::fw", "T;Target:0;0;" + Hex("cat") + "::fw", Wide("a cat!"), true},
      {"::fw inside a word", "T;Target:0;0;" + Hex("cat") + "::fw", Wide("a cats"), false},
      {"::fi", "T;Target:0;0;" + Hex("cat") + "::fi", "a big (CAT)", true},
      // Plain-text regular expressions: counted only when their trigger holds.
      {"regex: trigger holds", "T;Target:0;0&1;" + dog + ";0/c\\.t/", "dog c.t", true},
      {"regex: trigger does not", "T;Target:0;1;" + dog + ";0/c\\.t/", "a big c.t", false},
      {"regex: case flag", "T;Target:0;0&1;" + dog + ";0/cat/i", "dog CAT", true},
      // Target description.
      {"Target:1 on an executable", "T;Target:1;0;" + cat, "MZ cat", true},
      {"Target:1 on text", "T;Target:1;0;" + cat, "a big cat", false},
      {"Target:6", "T;Target:6;0;" + cat, "\x7f" "ELF cat", true},
      {"FileSize in range", "T;Engine:51-255,Target:0,FileSize:5-10;0;" + cat, "a big cat", true},
      {"FileSize out of range", "T;Engine:51-255,Target:0,FileSize:10-20;0;" + cat, "a big cat", false},
      {"Engine level in range", "T;Engine:51-255,Target:0;0;" + cat, "a big cat", true},
      {"IconGroup ignored", "T;Engine:51-255,Target:1,IconGroup1:Foo;0;" + cat, "MZ a big cat", true},
      {"EntryPoint without a layout", "T;Target:1,EntryPoint:0-1000;0;" + cat, "MZ cat", false},
      {"NumberOfSections without a layout", "T;Target:1,NumberOfSections:1-9;0;" + cat, "MZ cat", false},
      {"Container: not inside one", "T;Engine:51-255,Target:0,Container:CL_TYPE_ZIP;0;" + cat, "a big cat", false},
  };
  // A match must be credited to the logical signature itself, so the threat is "T" when infected
  // and empty otherwise.
  for (const Row& row : rows) {
    const ScanReport report = ScanWith(row.line, row.object);
    EXPECT_EQ(report.infected, row.infected) << row.what << ": " << row.line;
    EXPECT_EQ(report.threat, row.infected ? "T" : "") << row.what;
  }
}

// The Container condition applies to a member scanned inside a ZIP. A name starting with PUA
// counts only once unwanted applications are switched on.
TEST(LogicalSignatures, ContainerConditionAndCategories) {
  const std::string line = "PUA.Zipped;Target:0,Container:CL_TYPE_ZIP;0;" + Hex("cat");
  const std::string zip = test::MakeZip({{"inner.txt", "a cat"}}, true);
  ScanSwitches switches;
  switches.archives = true;
  EXPECT_FALSE(ScanWith(line, zip, switches).infected);  // an unwanted application, not asked for
  switches.unwanted = true;
  const ScanReport report = ScanWith(line, zip, switches);
  EXPECT_TRUE(report.infected);
  EXPECT_EQ(report.member, u"inner.txt");
  // The same text outside any archive fails Container:CL_TYPE_ZIP even with unwanted applications
  // switched on.
  EXPECT_FALSE(ScanWith(line, "a cat", switches).infected);
}

// A rejected line must leave nothing behind: neither its logical signature nor its subsignatures
// enter the body list. The summary counts the line once, with the reason text that is expected
// word for word.
TEST(LogicalSignatures, UnusableLinesAreCountedWithTheirReason) {
  const std::string cat = Hex("cat");
  const std::pair<std::string, std::string> rows[] = {
      {"T;Target:0;0", "too few fields"},
      {"T;Target:0;0&1;" + cat, "the logical expression names subsignature 1, which is not there"},
      {"T;Target:0;0&;" + cat, "the logical expression cannot be read"},
      {"T;Target:0;(0;" + cat, "the logical expression cannot be read"},
      {"T;Target:0;0)0;" + cat, "the logical expression has something after its end"},
      {"T;Target:0;" + [] {
         // Builds "0&0&...&0" with 301 references to subsignature 0; the row expects this
         // expression to be rejected as too long.
         std::string chain = "0";
         for (int i = 0; i < 300; ++i) chain += "&0";
         return chain;
       }() + ";" + cat, "the logical expression is too long"},
      {"T;Target:3;0;" + cat, "target type 3 needs normalised text"},
      {"T;Target:9;0;" + cat, "target type 9 is not supported"},
      {"T;Engine:200-255;0;" + cat, "it is for engine levels 200-255"},
      {"T;Target:0,FileSize:9-1;0;" + cat, "the target description's FileSize cannot be read"},
      {"T;Target:0,HandlerType:CL_TYPE_ZIP;0;" + cat, "the target description's HandlerType is not supported"},
      {"T;Target:0;0;0/c[a]t/", "pcre not supported"},
      {"T;Target:0;0;0/cat/s", "pcre not supported"},
      {"T;Target:0;0&1;0/cat/;0/dog/", "a regular expression's trigger names another regular expression"},
      {"T;Target:0;0;" + cat + "::x", "subsignature modifier 'x' is not supported"},
      {"T;Target:0;0;" + cat + "zz", "the body pattern cannot be used"},
      {"T;Target:0;0;XX:" + cat, "the offset cannot be read"},
      {"T;Target:0;0;0(>>26#ib2#>512)", "byte compare subsignatures are not supported"},
      {"T;Target:0;0;${6-7}0$", "macro subsignatures are not supported"},
      {"T;Target:0;0;fuzzy_img#af2ad01ed42993c7#0", "image fuzzy hashes are not supported"},
  };
  // Each line is parsed into its own set, so every summary reads "1 line not usable".
  for (const auto& [line, reason] : rows) {
    SignatureSet set;
    ParseModule(ModuleFormat::kLdb, line + "\n", set);
    EXPECT_TRUE(set.logicals.empty()) << line;
    EXPECT_TRUE(set.bodies.empty()) << line;
    EXPECT_EQ(set.RejectionSummary(), "1 line not usable: 1 " + reason) << line;
  }
  // 65 subsignatures: one more than the format allows.
  std::string many = "T;Target:0;0";
  // Subsignatures are numbered from 0, so 65 of them reach index 64, one past the 64 allowed.
  for (int i = 0; i < 65; ++i) many += ";" + cat;
  SignatureSet set;
  // This text has no trailing newline, yet its only line is still read and rejected.
  ParseModule(ModuleFormat::kLdb, many, set);
  EXPECT_EQ(set.RejectionSummary(), "1 line not usable: 1 more than 64 subsignatures");
}

// Counts are kept per signature: two cats meet Two.Cats (0>1), while a single cat with a dog meets
// only Cat.And.Dog.
TEST(LogicalSignatures, ManyInOneSetKeepTheirOwnCounts) {
  // Two signatures sharing a subsignature pattern, and a body signature beside them: each
  // counts on its own, and the body signature still decides as soon as it matches.
  SignatureSet set;
  // Both logical lines share the cat pattern, so one match of it must add to the counts of both
  // signatures.
  ParseModule(ModuleFormat::kLdb,
              "Two.Cats;Target:0;0>1;" + Hex("cat") + "\n"
              "Cat.And.Dog;Target:0;0&1;" + Hex("cat") + ";" + Hex("dog") + "\n", set);
  // The body signature goes into the same set as the logical ones, which is how the test mixes the
  // two kinds.
  ParseModule(ModuleFormat::kNdb, "Body.Eel:0:*:" + Hex("eel") + "\n", set);
  ASSERT_EQ(set.rejected_lines, 0u);
  Engine engine(std::move(set));
  auto threat = [&](const std::string& object) {
    MemorySource source(object);
    return engine.Scan(source, {}).threat;
  };
  EXPECT_EQ(threat("cat cat"), "Two.Cats");
  EXPECT_EQ(threat("cat dog"), "Cat.And.Dog");
  // "cat dog eel" meets both Cat.And.Dog and Body.Eel, yet the body signature is the one reported.
  // This shows it decides as soon as it matches, before the logical signatures are settled at the
  // end.
  EXPECT_EQ(threat("cat dog eel"), "Body.Eel");
  // A single cat meets neither logical signature: Two.Cats needs more than one, and Cat.And.Dog
  // needs a dog too.
  EXPECT_EQ(threat("cat"), "");
  // Three signatures in all, two logical and one body; the shared cat pattern is not counted a
  // second time.
  EXPECT_EQ(engine.signature_count(), 3u);
}

}  // namespace
}  // namespace qws::scan
