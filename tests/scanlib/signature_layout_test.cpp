// Signatures that need an executable's layout (entry point and section offsets, executable
// targets and conditions, section hashes), matched against layouts the tests give.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "scanlib/body_matcher.h"
#include "scanlib/section_hashes.h"
#include "tests/scanlib/test_samples.h"

namespace qws::scan {
namespace {

using test::Hex;

// A 64-byte object: "MZ", then '.', with "CAT!" planted at 20 and "DOG!" at 50.
std::string Object() {
  std::string object = "MZ" + std::string(62, '.');
  object.replace(20, 4, "CAT!");
  object.replace(50, 4, "DOG!");
  return object;
}

// Entry point at 18; sections [16, 32) and [40, 64).
ExecutableLayout Pe() {
  ExecutableLayout layout;
  layout.pe = true;
  layout.entry_offset = 18;
  layout.sections = {{16, 16, 0x1000, 16}, {40, 24, 0x2000, 24}};
  return layout;
}

// The name of the signature of `module` that matches `object`, fed in blocks of 5 bytes so that
// matches cross them; empty when none does.
std::string Match(ModuleFormat format, const std::string& module, const std::string& object,
                  const ExecutableLayout* layout) {
  SignatureSet set;
  ParseModule(format, module, set);
  EXPECT_EQ(set.RejectionSummary(), "") << module;
  BodyMatcher matcher(set.bodies, &set.logicals);
  BodyScan scan(matcher, object.size(), [](const BodySignature&) { return true; }, layout);
  for (size_t at = 0; at < object.size(); at += 5) scan.Feed(object.data() + at, std::min<size_t>(5, object.size() - at));
  scan.Finish();
  return std::string(scan.threat());
}

TEST(SignatureLayout, BodyOffsetsAndTargets) {
  const ExecutableLayout pe = Pe();
  ExecutableLayout elf = Pe();
  elf.pe = false;
  elf.elf = true;
  ExecutableLayout no_sections;
  no_sections.pe = true;
  const std::string cat = Hex("CAT!"), dog = Hex("DOG!");
  struct Row {
    std::string line;
    const ExecutableLayout* layout;
    bool matches;
  } rows[] = {
      {"S:1:EP+2:" + cat, &pe, true},
      {"S:1:EP+3:" + cat, &pe, false},
      {"S:1:EP-2:" + Hex("..") + cat, &pe, false},  // begins at 16: not 18 - 2
      {"S:1:EP-0:" + Hex("..") + cat, &pe, true},
      {"S:1:EP-20:" + cat, &pe, false},             // before the start of the file
      {"S:1:EP+0,4:" + cat, &pe, true},             // floating: 18 to 22
      {"S:1:EP+0,1:" + cat, &pe, false},
      {"S:1:EP+2:" + cat, nullptr, false},          // no layout, no entry point
      {"S:1:S0+4:" + cat, &pe, true},
      {"S:1:S1+10:" + dog, &pe, true},
      {"S:1:S1+9:" + dog, &pe, false},
      {"S:1:S2+0:" + dog, &pe, false},              // no third section
      {"S:1:SL+10:" + dog, &pe, true},
      {"S:1:SL+10:" + dog, &no_sections, false},
      {"S:1:SE0:" + cat, &pe, true},
      {"S:1:SE0:" + dog, &pe, false},               // in section 1
      {"S:1:SE1:" + dog, &pe, true},
      {"S:1:SE1:" + dog, nullptr, false},
      {"S:0:S0+4:" + cat, &elf, true},              // any file with sections
      {"S:1:*:" + cat, &elf, false},                // target PE: the layout says ELF
      {"S:6:*:" + cat, &elf, true},
      {"S:6:*:" + cat, &pe, false},
      {"S:1:*:" + cat, nullptr, true},              // no layout: the "MZ" at the start decides
      {"S:1:EOF-44,2:" + cat, &pe, true},           // 64 - 44 = 20
      {"S:1:50:" + dog, &pe, true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Match(ModuleFormat::kNdb, row.line + "\n", Object(), row.layout), row.matches ? "S" : "") << row.line;
}

TEST(SignatureLayout, LogicalConditionsAndSubsignatureOffsets) {
  const ExecutableLayout pe = Pe();
  const std::string cat = Hex("CAT!"), dog = Hex("DOG!");
  struct Row {
    std::string line;
    const ExecutableLayout* layout;
    bool matches;
  } rows[] = {
      {"L;Target:1,EntryPoint:10-20;0&1;" + cat + ";" + dog, &pe, true},
      {"L;Target:1,EntryPoint:19-20;0&1;" + cat + ";" + dog, &pe, false},
      {"L;Target:1,EntryPoint:10-20;0&1;" + cat + ";" + dog, nullptr, false},
      {"L;Target:1,NumberOfSections:2;0;" + cat, &pe, true},
      {"L;Target:1,NumberOfSections:3-9;0;" + cat, &pe, false},
      {"L;Target:1;0&1;EP+2:" + cat + ";SL+10:" + dog, &pe, true},
      {"L;Target:1;0&1;EP+2:" + cat + ";S0+10:" + dog, &pe, false},
      {"L;Target:1;0|1;SE1:" + cat + ";SE0:" + dog, &pe, false},
      {"L;Target:6;0;" + cat, &pe, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Match(ModuleFormat::kLdb, row.line + "\n", Object(), row.layout), row.matches ? "L" : "") << row.line;
}

TEST(SignatureLayout, SectionHashes) {
  const std::string object = Object();
  const ExecutableLayout pe = Pe();
  const std::string first = object.substr(16, 16), second = object.substr(40, 24);
  SignatureSet set;
  ParseModule(ModuleFormat::kMdb,
              "16:" + crypto::ToHex(crypto::Md5(first)) + ":Section.Md5\n"
              "*:" + crypto::ToHex(crypto::Md5("no section has these bytes")) + ":Section.Never\n"
              "17:" + crypto::ToHex(crypto::Md5(first)) + ":Section.WrongSize\n"
              "16:xyz:Bad\n",
              set);
  ParseModule(ModuleFormat::kMsb, "*:" + crypto::ToHex(crypto::Sha256(second)) + ":Section.Sha256\n", set);
  EXPECT_EQ(set.RejectionSummary(), "1 line not usable: 1 the digest cannot be read");
  set.sections.Sort();

  auto scan = [&](const ExecutableLayout* layout, const std::function<bool(std::string_view)>& accept,
                  size_t block) {
    SectionHashScan sections(set.sections, layout, accept);
    for (size_t at = 0; at < object.size(); at += block)
      sections.Feed(at, object.data() + at, std::min(block, object.size() - at));
    return sections.Finish();
  };
  auto all = [](std::string_view) { return true; };
  EXPECT_EQ(scan(&pe, all, 7), "Section.Md5");
  EXPECT_EQ(scan(&pe, [](std::string_view name) { return name != "Section.Md5"; }, 64), "Section.Sha256");
  EXPECT_EQ(scan(nullptr, all, 7), "");
  ExecutableLayout moved = pe;
  moved.sections[0].raw_offset = 17;  // other bytes
  moved.sections[1].raw_offset = 41;
  EXPECT_EQ(scan(&moved, all, 7), "");
  ExecutableLayout cut = pe;
  cut.sections[0].raw_offset = 56;  // reaches past the end of the file: no digest
  cut.sections.pop_back();
  EXPECT_EQ(scan(&cut, all, 7), "");
}

}  // namespace
}  // namespace qws::scan
