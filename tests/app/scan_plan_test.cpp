// The scan plan's lines, the reading rules of its pattern, its options line, and the scan the run
// after the restart makes of it, on bytes.
#include "app/scan_plan.h"

#include <gtest/gtest.h>

#include "tests/targets/table_target_system.h"

namespace qws {
namespace {

using Names = std::vector<std::string>;

// Builds ScanOptions from the five switches in the order the options line names them: unwanted,
// unsafe, suspicious, archives, antistealth. Every other field keeps its ScanOptions default.
ScanOptions Options(bool unwanted, bool unsafe, bool suspicious, bool archives, bool antiStealth) {
  ScanOptions options;
  options.detectUnwanted = unwanted;
  options.detectUnsafe = unsafe;
  options.detectSuspicious = suspicious;
  options.scanArchives = archives;
  options.antiStealth = antiStealth;
  return options;
}

// The same switch set in two forms: as the writer spells it, without its line end so that cases
// can append CR, blanks or more switches, and as the reader should return it. The alternating 1,
// 0, 1, 0, 1 makes a swapped or shifted switch show up as a mismatch.
const std::string kWrittenOptions = "*options unwanted=1 unsafe=0 suspicious=1 archives=0 antistealth=1";
const ScanOptions kReadOptions = Options(true, false, true, false, true);

// The 1022-byte cut means a written line is at most 1023 bytes with its LF. The reader keeps a
// 1023-byte name but stops at 1024 bytes, so whatever the writer produces is always read back.
TEST(ScanPlan, LineIsTheNameCutAt1022BytesAndANewLine) {
  EXPECT_EQ(ScanPlanLine("C:\\a.com"), "C:\\a.com\n");
  const std::string longName(1100, 'x');
  EXPECT_EQ(ScanPlanLine(longName), std::string(1022, 'x') + "\n");
  // An empty first line would hide every later name from the reader.
  EXPECT_EQ(ScanPlanLine(""), "");
}

TEST(ScanPlan, OptionsLineNamesEverySwitch) {
  EXPECT_EQ(ScanPlanOptionsLine(kReadOptions), kWrittenOptions + "\n");
  EXPECT_EQ(ScanPlanOptionsLine(ScanOptions{}),
            "*options unwanted=0 unsafe=0 suspicious=0 archives=0 antistealth=0\n");
  // Each switch reads back as written, alone and with all the others.
  for (int bits = 0; bits < 32; ++bits) {
    // Bits 0 to 4 map to the five switches in order, so the 32 values cover every combination. For
    // example, bits = 5 turns on only unwanted and suspicious.
    const ScanOptions options = Options(bits & 1, bits & 2, bits & 4, bits & 8, bits & 16);
    // A name follows the options line to check that reading the options does not swallow the next
    // line.
    const ParsedScanPlan plan = ParseScanPlan(ScanPlanOptionsLine(options) + ScanPlanLine("C:\\a.com"));
    ASSERT_TRUE(plan.options.has_value()) << bits;
    EXPECT_EQ(*plan.options, options) << bits;
    EXPECT_EQ(plan.names, Names{"C:\\a.com"}) << bits;
  }
}

// A plan written by an earlier version, or by another hand: names only.
TEST(ScanPlan, NamesAreReadByThePatternRules) {
  // The 1023-byte name is the longest the reader keeps. The 1024-byte case appends one more 'y',
  // and then the reading stops, so the name after it is lost too.
  const std::string longest(1023, 'y');
  const struct {
    const char* what;
    std::string bytes;
    Names names;
  } cases[] = {
      {"empty file", "", {}},
      {"two lines", "C:\\a.com\nC:\\b.com\n", {"C:\\a.com", "C:\\b.com"}},
      {"no final line end", "C:\\a.com\nC:\\b.com", {"C:\\a.com", "C:\\b.com"}},
      {"blank lines vanish", "C:\\a.com\n\n\n\nC:\\b.com\n", {"C:\\a.com", "C:\\b.com"}},
      {"leading blanks of a later name vanish", "C:\\a.com\n  \tC:\\b.com\n", {"C:\\a.com", "C:\\b.com"}},
      {"the first name keeps its leading blank", " C:\\a.com\n", {" C:\\a.com"}},
      {"trailing blanks stay", "C:\\a.com  \n", {"C:\\a.com  "}},
      {"an empty first line ends the reading", "\nC:\\a.com\n", {}},
      {"CR LF reads as LF", "C:\\a.com\r\nC:\\b.com\r\n", {"C:\\a.com", "C:\\b.com"}},
      {"a lone CR is part of the name", "C:\\a\r.com\n", {"C:\\a\r.com"}},
      {"Ctrl+Z ends the text", "C:\\a.com\n\x1A" "C:\\b.com\n", {"C:\\a.com"}},
      {"1023 bytes fit the buffer", longest + "\nC:\\b.com\n", {longest, "C:\\b.com"}},
      {"1024 bytes end the reading", "C:\\a.com\n" + longest + "y\nC:\\b.com\n", {"C:\\a.com"}},
      {"bytes of any code page pass", "C:\\\xE4\x83\x81.com\n", {"C:\\\xE4\x83\x81.com"}},
      {"a zero byte is kept", std::string("C:\\a\0b\n", 7), {std::string("C:\\a\0b", 6)}},
      {"a line with the options mark is never a name", "C:\\a.com\n*C:\\b.com\nC:\\c*.com\nC:\\d.com\n",
       {"C:\\a.com", "C:\\d.com"}},
  };
  // None of these files begins with an options line, so every case must also come back without
  // options.
  for (const auto& c : cases) {
    const ParsedScanPlan plan = ParseScanPlan(c.bytes);
    EXPECT_EQ(plan.names, c.names) << c.what;
    EXPECT_FALSE(plan.options.has_value()) << c.what;
  }
}

// Only the first line, exactly as written, gives options; anything else reads as a plan without
// them, and its names stay as they are.
TEST(ScanPlan, OptionsComeOnlyFromAnExactFirstLine) {
  // The names are the same after every first line. This shows that a rejected options line never
  // becomes a name: it starts with the mark, and such lines are skipped.
  const std::string names = "C:\\a.com\nC:\\b.com\n";
  const struct {
    const char* what;
    std::string firstLine;
    bool read;
  } cases[] = {
      {"as written", kWrittenOptions, true},
      {"as written, CR LF", kWrittenOptions + "\r", true},
      {"leading blank", " " + kWrittenOptions, false},
      {"trailing blank", kWrittenOptions + " ", false},
      {"two blanks", "*options  unwanted=1 unsafe=0 suspicious=1 archives=0 antistealth=1", false},
      {"a switch missing", "*options unwanted=1 unsafe=0 suspicious=1 archives=0", false},
      {"a switch repeated", kWrittenOptions + " antistealth=1", false},
      {"switches out of order", "*options unsafe=0 unwanted=1 suspicious=1 archives=0 antistealth=1", false},
      {"a switch misspelt", "*options unwanted=1 unsafe=0 suspicous=1 archives=0 antistealth=1", false},
      {"a value other than 0 or 1", "*options unwanted=2 unsafe=0 suspicious=1 archives=0 antistealth=1", false},
      {"a value of two digits", "*options unwanted=10 unsafe=0 suspicious=1 archives=0 antistealth=1", false},
      {"no value", "*options unwanted= unsafe=0 suspicious=1 archives=0 antistealth=1", false},
      {"upper case", "*OPTIONS unwanted=1 unsafe=0 suspicious=1 archives=0 antistealth=1", false},
      {"the mark alone", "*", false},
      {"the word alone", "*options", false},
      {"cut short", "*options unwanted=1 unsafe=0 suspicious=1 archives=0 antistealth", false},
      {"a zero byte inside", std::string(kWrittenOptions).insert(20, 1, '\0'), false},
  };
  for (const auto& c : cases) {
    // The "CR LF" case supplies the CR, and the LF added here completes the line end.
    const ParsedScanPlan plan = ParseScanPlan(c.firstLine + "\n" + names);
    EXPECT_EQ(plan.options, c.read ? std::optional<ScanOptions>(kReadOptions) : std::nullopt) << c.what;
    EXPECT_EQ(plan.names, (Names{"C:\\a.com", "C:\\b.com"})) << c.what;
  }

  // Not first: a name comes before it, or it is repeated further down.
  EXPECT_FALSE(ParseScanPlan("C:\\a.com\n" + kWrittenOptions + "\n").options.has_value());
  // The second options line comes after a name. It is neither a name, because it starts with the
  // mark, nor new options: the values stay those of the first line, which has unsafe and archives
  // off.
  const ParsedScanPlan twice =
      ParseScanPlan(kWrittenOptions + "\nC:\\a.com\n" + ScanPlanOptionsLine(Options(true, true, true, true, true)));
  ASSERT_TRUE(twice.options.has_value());
  EXPECT_EQ(*twice.options, kReadOptions) << "a later line changes nothing";
  EXPECT_EQ(twice.names, Names{"C:\\a.com"});
  // An options line of 1,024 bytes or more is never read, and with it ends the reading.
  EXPECT_EQ(ParseScanPlan(kWrittenOptions + std::string(1024, ' ') + "\nC:\\a.com\n").names, Names{});
}

TEST(ScanPlan, WhatIsWrittenReadsBack) {
  // The list covers a plain name, one that the writer cuts from 1100 bytes, and a name that is no
  // file path at all. The plan only carries names, so the third comes back exactly as written.
  const Names names = {"C:\\first.com", "C:\\x\\" + std::string(1100, 'n'), "${Memory}"};
  std::string file = ScanPlanOptionsLine(kReadOptions);
  for (const auto& name : names) file += ScanPlanLine(name);
  const ParsedScanPlan plan = ParseScanPlan(file);
  EXPECT_EQ(plan.options, kReadOptions);
  EXPECT_EQ(plan.names,
            (Names{"C:\\first.com", ("C:\\x\\" + std::string(1100, 'n')).substr(0, 1022), "${Memory}"}));
  // No names: the options line alone.
  const ParsedScanPlan empty = ParseScanPlan(ScanPlanOptionsLine(kReadOptions));
  EXPECT_EQ(empty.options, kReadOptions);
  EXPECT_TRUE(empty.names.empty());
}

TEST(ScanPlan, ResumedScanCleansWithThePlannedOptionsAndOnlyReportsWithoutThem) {
  const test::TableTargetSystem computer({{u"C:\\", DriveKind::Fixed}}, {u"C:\\held.com"});
  const TargetList planned({u"C:\\held.com"});
  const struct {
    const char* what;
    std::optional<ScanOptions> planned;
    ScanOptions options;
    CleanMode cleanMode;
  } cases[] = {
      {"the first run's switches", kReadOptions, kReadOptions, CleanMode::Automatic},
      {"malware only", ScanOptions{}, ScanOptions{}, CleanMode::Automatic},
      {"no options: every category reported, nothing cleaned", std::nullopt, Options(true, true, true, true, true),
       CleanMode::ReportOnly},
  };
  for (const auto& c : cases) {
    const ScanRequest request = ResumedScanRequest({c.planned, planned}, computer);
    EXPECT_EQ(request.options, c.options) << c.what;
    EXPECT_EQ(request.cleanMode, c.cleanMode) << c.what;
    EXPECT_EQ(request.targets, planned) << c.what;
    EXPECT_TRUE(request.options.selfExtractingArchives) << c.what;
  }
}

// Whatever a damaged plan names, the scan cleans files it names and walks nothing.
TEST(ScanPlan, ResumedScanTakesOnlyExistingFiles) {
  // The computer has two drives and two files. The plan mixes those files with drive roots,
  // folders with and without a trailing backslash, "${...}" names, a missing file and a relative
  // name.
  const test::TableTargetSystem computer({{u"C:\\", DriveKind::Fixed}, {u"D:\\", DriveKind::Removable}},
                                         {u"C:\\held.com", u"C:\\b\\other.exe"});
  const TargetList planned({u"C:\\held.com", u"C:\\", u"C:\\Users\\", u"C:\\Users", u"D:\\",
                            u"${DriveFixed}", u"${Memory}", u"${Startup}", u"C:\\${Boot}", u"C:\\gone.com",
                            u"held.com", u"C:\\b\\other.exe"});
  // The filter is the same with and without options. Only the two existing files remain, in plan
  // order, so no drive or folder is ever walked.
  const std::optional<ScanOptions> withAndWithoutOptions[] = {kReadOptions, std::nullopt};
  for (const std::optional<ScanOptions>& options : withAndWithoutOptions)
    EXPECT_EQ(ResumedScanRequest({options, planned}, computer).targets,
              TargetList({u"C:\\held.com", u"C:\\b\\other.exe"}));
}

}  // namespace
}  // namespace qws
