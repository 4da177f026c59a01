// The receipt of a qwscan run built from known facts and read back with nlohmann-json, the exit
// codes, and the threats as the summary's records and threat files give them. With
// QWS_RECEIPT_SAMPLES set, each receipt built is also left there for the schema check
// (check_receipts.py).
#include "cli/scan_receipt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/u16.h"
#include "report/threat_record.h"

namespace qws {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Sixty-four characters, the length of a SHA-256 digest written as hex. Its every digit is the
// same, so it cannot be mistaken for kShaB.
const std::string kShaA(64, 'a');
// A second 64-digit hex digest that differs from kShaA, so each test can tell which threat file's
// digest ended up in which threat.
const std::string kShaB = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Builds the receipt text and checks that it is valid JSON ending in a newline. It parses with
// exceptions off, so a broken document gives a discarded value and failed expectations that print
// the text, rather than a throw that ends the test.
Json Parsed(const ScanReceipt& receipt, const char* sample) {
  const std::string text = ReceiptJson(receipt);
  // Samples are written only when the variable is set and not empty, to folder/sample.json. Binary
  // mode keeps the newlines exactly as ReceiptJson produced them.
  if (const char* folder = std::getenv("QWS_RECEIPT_SAMPLES"); folder && *folder)
    std::ofstream(std::string(folder) + "/" + sample + ".json", std::ios::binary) << text;
  EXPECT_TRUE(Json::accept(text)) << text;
  EXPECT_EQ(text.back(), '\n');
  return Json::parse(text, nullptr, false);
}

// Fills only the four fields the receipt reads; every other ThreatRecord field keeps its default.
ThreatRecord Record(std::u16string file, std::u16string threat, std::u16string detail, char16_t action) {
  ThreatRecord record;
  record.fileName = std::move(file);
  record.threatName = std::move(threat);
  record.detail = std::move(detail);
  record.action = action;
  return record;
}

// Each row is threat, fatal, warning, incomplete and then the expected code. A found threat gives
// 1 whatever else holds. Otherwise a failure gives 2, then an incomplete object gives 3. A warning
// alone changes nothing: warning plus incomplete gives 3, and warning alone gives 0.
TEST(QwscanExitCode, TheFirstThatAppliesOfThreatFailureAndIncomplete) {
  const struct {
    bool threat, fatal, warning, incomplete;
    int code;
  } cases[] = {
      {false, false, false, false, 0}, {false, false, true, false, 0}, {true, false, false, false, 1},
      {true, true, false, true, 1},    {false, true, false, true, 2},  {false, true, false, false, 2},
      {false, false, true, true, 3},   {false, false, false, true, 3}, {true, false, false, true, 1},
  };
  for (const auto& c : cases) {
    ScanReceipt receipt;
    if (c.threat) receipt.threatsFound = 1;
    // EarlierModulesInUse serves as the warning, an error that does not fail the run.
    if (c.warning) receipt.errors.push_back({RunFailure::EarlierModulesInUse, u"old modules"});
    // ReportNotSent serves as the fatal case, an error that fails the run.
    if (c.fatal) receipt.errors.push_back({RunFailure::ReportNotSent, u"not sent"});
    if (c.incomplete) receipt.incomplete.push_back({u"C:\\a.zip", u"b.txt", qlxs::IncompleteReason::kEncrypted, u""});
    // The four flags streamed as digits identify the failing row, since the loop has no case
    // names.
    EXPECT_EQ(ExitCodeOf(receipt), c.code) << c.threat << c.fatal << c.warning << c.incomplete;
  }
}

// Six records become four threats. The sample record, which has no threat name, yields none. The
// later cleaning of the zip updates its threat in place instead of adding a fifth.
TEST(QwscanReceipt, ThreatsComeFromTheRecordsAndTheThreatFiles) {
  ScanSummary summary;
  const std::u16string zip = u"C:\\in\\a.zip", locked = u"C:\\in\\locked.exe";
  const std::u16string walked = u"C:\\d\\b.zip \u00BB docs/x.exe";
  AppendThreatRecord(summary, Record(zip, u"Eicar-Test-Signature", u"", kActionInfected));
  AppendThreatRecord(summary, Record(locked, u"Worm.X", u"will be deleted at restart", kActionCleaned));
  AppendThreatRecord(summary, Record(u"${Memory}", u"Worm.X", u"", kActionInfected));
  AppendThreatRecord(summary, Record(u"C:\\ext\\a.js", u"", u"", kActionSample));
  AppendThreatRecord(summary, Record(walked, u"Worm.Y", u"", kActionInfected));
  // The cleaning of the first, later: the same object and threat, now cleaned.
  AppendThreatRecord(summary, Record(zip, u"Eicar-Test-Signature", u"cleaned by deleting", kActionCleaned));
  // Threat files are keyed by the record's fileName. They give the object's path, the member
  // inside it, the digest if one was read, and a flag that only the locked file sets.
  summary.threatFiles[zip] = {zip, u"inner.zip \u00BB eicar.com", kShaA, false};
  summary.threatFiles[locked] = {locked, u"", std::nullopt, true};
  // The walked record's name joins the container and member with a separator. Its threat file
  // gives the two apart, and the test expects them split that way.
  summary.threatFiles[walked] = {u"C:\\d\\b.zip", u"docs/x.exe", kShaB, false};

  // The zip stays first although its last record came last: the order is that of each object's
  // first record, while its action and detail are those of its latest.
  const std::vector<ReceiptThreat> threats = ThreatsOf(summary);
  ASSERT_EQ(threats.size(), 4u);
  EXPECT_EQ(threats[0].path, zip);
  EXPECT_EQ(threats[0].member, u"inner.zip \u00BB eicar.com");
  EXPECT_EQ(threats[0].name, u"Eicar-Test-Signature");
  EXPECT_EQ(threats[0].action, ThreatAction::Cleaned);
  EXPECT_EQ(threats[0].detail, u"cleaned by deleting");
  EXPECT_EQ(threats[0].sha256, kShaA);
  // The locked file's record says cleaned, yet its threat is expected as DeleteAtRestart. Its
  // threat file has no digest and sets the flag.
  EXPECT_EQ(threats[1].action, ThreatAction::DeleteAtRestart);
  EXPECT_EQ(threats[1].sha256, std::nullopt);
  EXPECT_EQ(threats[2].path, u"${Memory}");
  EXPECT_EQ(threats[2].member, u"");
  // A record left infected with no threat file keeps its own name as the path and gets an empty
  // member.
  EXPECT_EQ(threats[2].action, ThreatAction::LeftInPlace);
  EXPECT_EQ(threats[2].sha256, std::nullopt) << "no threat file: nothing was read";
  EXPECT_EQ(threats[3].path, u"C:\\d\\b.zip");
  EXPECT_EQ(threats[3].member, u"docs/x.exe");
  EXPECT_EQ(threats[3].sha256, kShaB);
}

TEST(QwscanReceipt, CarriesEveryFieldOfARun) {
  ScanReceipt receipt;
  receipt.programVersion = "2.0.1.0";
  receipt.engineVersion = u"qlxs 3.0.22990 plain";
  receipt.moduleBuild = 22990;
  receipt.moduleSetSha256 = kShaB;
  receipt.options.clean = true;
  receipt.options.scan.scanArchives = true;
  receipt.options.updateUrl = u"http://127.0.0.1:8080/download/engineqws3/";
  receipt.options.printReport = true;
  receipt.options.targets = {u"C:\\in", u"${Memory}"};
  receipt.options.receiptPath = u"-";
  receipt.workFolder = u"C:\\work";
  // 1700000000123 ms after the epoch is 2023-11-14T22:13:20.123Z. Adding 2500 ms gives the end of
  // 22:13:22.623Z.
  receipt.start = system_clock::time_point(milliseconds(1700000000123));
  receipt.end = receipt.start + milliseconds(2500);
  receipt.objectsScanned = 9;
  receipt.threatsFound = 2;
  receipt.cleaned = 1;
  receipt.threats = {{u"C:\\in\\a.zip", u"eicar.com", u"Eicar-Test-Signature", u"cleaned by deleting",
                      ThreatAction::Cleaned, kShaA},
                     {u"${Memory}", u"", u"Worm.X", u"", ThreatAction::LeftInPlace, std::nullopt}};
  // Two incomplete entries make notFullyScanned count 2. The empty member of the first and the
  // empty detail of the second come out as null in the JSON.
  receipt.incomplete = {{u"C:\\in\\secret.zip", u"doc.txt", qlxs::IncompleteReason::kEncrypted, u""},
                        {u"C:\\in\\bomb.zip", u"", qlxs::IncompleteReason::kLimit, u"the ratio limit (100)"}};
  receipt.errors = {{RunFailure::EarlierModulesInUse, u"the update failed; the modules of the last update are used."}};

  const Json json = Parsed(receipt, "threats-found");
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["format"], "qwscan-receipt/1");
  EXPECT_EQ(json["program"], (Json{{"name", "qwscan.exe"}, {"version", "2.0.1.0"}}));
  EXPECT_EQ(json["engine"],
            (Json{{"version", "qlxs 3.0.22990 plain"}, {"moduleBuild", 22990}, {"moduleSetSha256", kShaB}}));
  const Json& options = json["options"];
  EXPECT_EQ(options["clean"], true);
  EXPECT_EQ(options["archives"], true);
  // antiStealth was never set, so the JSON carries its default false.
  EXPECT_EQ(options["antiStealth"], false);
  // Only updateUrl was set, yet update reads true.
  EXPECT_EQ(options["update"], true);
  EXPECT_EQ(options["updateUrl"], "http://127.0.0.1:8080/download/engineqws3/");
  EXPECT_EQ(options["workFolder"], "C:\\work");
  // Options the run did not use are written as null rather than left out.
  EXPECT_EQ(options["restore"], nullptr);
  EXPECT_EQ(options["submit"], nullptr);
  EXPECT_EQ(options["report"], true);
  // Targets sit at the top level of the document, not inside options.
  EXPECT_EQ(json["targets"], (Json{"C:\\in", "${Memory}"}));
  EXPECT_EQ(json["start"], "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(json["end"], "2023-11-14T22:13:22.623Z");
  EXPECT_EQ(json["counts"], (Json{{"objectsScanned", 9}, {"threatsFound", 2}, {"cleaned", 1}, {"notFullyScanned", 2}}));
  ASSERT_EQ(json["threats"].size(), 2u);
  EXPECT_EQ(json["threats"][0], (Json{{"path", "C:\\in\\a.zip"}, {"member", "eicar.com"},
                                      {"name", "Eicar-Test-Signature"}, {"action", "cleaned"},
                                      {"detail", "cleaned by deleting"}, {"sha256", kShaA}}));
  EXPECT_EQ(json["threats"][1]["member"], nullptr);
  EXPECT_EQ(json["threats"][1]["action"], "left in place");
  EXPECT_EQ(json["threats"][1]["sha256"], nullptr);
  EXPECT_EQ(json["notFullyScanned"], (Json{{{"path", "C:\\in\\secret.zip"}, {"member", "doc.txt"},
                                            {"reason", "encrypted"}, {"detail", nullptr}},
                                           {{"path", "C:\\in\\bomb.zip"}, {"member", nullptr},
                                            {"reason", "limit"}, {"detail", "the ratio limit (100)"}}}));
  EXPECT_EQ(json["errors"], (Json{{{"stage", "update"}, {"reason", "earlier modules in use"},
                                   {"message", "the update failed; the modules of the last update are used."}}}));
  // The only error is EarlierModulesInUse, which does not fail the run. So the outcome is
  // finished, while threatsFound makes the exit code 1.
  EXPECT_EQ(json["outcome"], (Json{{"result", "finished"}, {"reason", nullptr}, {"message", nullptr}}))
      << "the earlier modules scanned: the run did not fail";
  EXPECT_EQ(json["exitCode"], 1);
}

// The outcome names the first error that fails the run: the middle one. It is neither the warning
// before it nor the report failure after it.
TEST(QwscanReceipt, AFailedRunNamesItsFirstFailure) {
  ScanReceipt receipt;
  receipt.programVersion = "Unknown";
  receipt.options.targets = {u"C:\\in"};
  receipt.start = receipt.end = system_clock::time_point(milliseconds(0));
  receipt.errors = {{RunFailure::EarlierModulesInUse, u"old modules"},
                    {RunFailureOf(ScanFailure::ModulesNotLoaded),
                     ScanFailureSentence(ScanFailure::ModulesNotLoaded, u"C:\\w")},
                    {RunFailure::ReportNotSent, u"the scan report could not be sent."}};
  const Json json = Parsed(receipt, "engine-failed");
  // With no engine fields set, version, build and digest are each null, and the engine object
  // still appears.
  EXPECT_EQ(json["engine"], (Json{{"version", nullptr}, {"moduleBuild", nullptr}, {"moduleSetSha256", nullptr}}));
  // An empty workFolder is written as null.
  EXPECT_EQ(json["options"]["workFolder"], nullptr);
  EXPECT_EQ(json["start"], "1970-01-01T00:00:00.000Z");
  const char* sentence = "the scanning engine cannot start: no usable engine modules in C:\\w.";
  EXPECT_EQ(json["outcome"], (Json{{"result", "failed"}, {"reason", "modules not loaded"}, {"message", sentence}}));
  ASSERT_EQ(json["errors"].size(), 3u);
  EXPECT_EQ(json["errors"][1]["stage"], "engine");
  EXPECT_EQ(json["errors"][2]["stage"], "report submission");
  // No threats or incomplete objects still give empty arrays, not nulls.
  EXPECT_EQ(json["threats"], Json::array());
  EXPECT_EQ(json["notFullyScanned"], Json::array());
  // A failing error without threats gives exit code 2.
  EXPECT_EQ(json["exitCode"], 2);
}

TEST(QwscanReceipt, NamesThatAreNoValidUtf16StillMakeOneDocument) {
  ScanReceipt receipt;
  // 0xD800 is a lone high surrogate. The quote after it must be escaped too for the text to stay
  // one JSON document.
  receipt.options.targets = {std::u16string(u"C:\\in\\a") + char16_t(0xD800) + u"\".exe"};
  receipt.options.receiptPath = u"C:\\out\\r.json";
  const Json json = Parsed(receipt, "odd-names");
  // The lone surrogate turns into U+FFFD, whose UTF-8 bytes are EF BF BD. The quote survives as a
  // quote once parsed.
  EXPECT_EQ(json["targets"][0], "C:\\in\\a\xEF\xBF\xBD\".exe");
}

// Four failures belong to the engine stage and two to the scan stage. Each sentence must be
// distinct, end with a full stop and stay on one line, because the receipt carries it as a
// one-line message.
TEST(QwscanReceipt, EveryScanFailureHasItsOwnSentenceAndStage) {
  const struct {
    ScanFailure failure;
    RunStage stage;
    const char* keyword;
  } cases[] = {
      {ScanFailure::LibraryNotLoaded, RunStage::Engine, "library not loaded"},
      {ScanFailure::LibraryReplaced, RunStage::Engine, "library replaced"},
      {ScanFailure::ScannerNotCreated, RunStage::Engine, "scanner not created"},
      {ScanFailure::ModulesNotLoaded, RunStage::Engine, "modules not loaded"},
      {ScanFailure::ScanNotStarted, RunStage::Scan, "scan not started"},
      {ScanFailure::ScanBrokeOff, RunStage::Scan, "scan broke off"},
  };
  std::set<std::u16string> sentences;
  for (const auto& c : cases) {
    const std::u16string sentence = ScanFailureSentence(c.failure, u"C:\\w");
    EXPECT_TRUE(sentences.insert(sentence).second) << U16ToUtf8(sentence);
    EXPECT_EQ(sentence.back(), u'.');
    EXPECT_EQ(sentence.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(StageOf(RunFailureOf(c.failure)), c.stage) << c.keyword;
    EXPECT_EQ(FailureKeyword(RunFailureOf(c.failure)), c.keyword);
    EXPECT_TRUE(FailsTheRun(RunFailureOf(c.failure)));
  }
  // ScanFailure::None still maps to a failing RunFailure, so a caller that reports a failure with
  // None never produces a successful receipt.
  EXPECT_EQ(RunFailureOf(ScanFailure::None), RunFailure::ScanBrokeOff) << "a failure never reads as success";
  EXPECT_FALSE(FailsTheRun(RunFailure::EarlierModulesInUse));
}

// 951782400123 ms is the leap day 2000-02-29 plus 123 ms, and 4102444799999 ms is the last
// millisecond of 2099.
TEST(QwscanReceipt, TimesAreUtcWithMilliseconds) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400123, "2000-02-29T00:00:00.123Z"},
      {4102444799999, "2099-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoUtcTime(system_clock::time_point(milliseconds(c.ms))), c.text);
}

}  // namespace
}  // namespace qws
