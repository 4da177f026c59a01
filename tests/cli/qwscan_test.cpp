// qwscan.exe as a real process under Wine, its modules from qws-server on loopback: it finds and
// cleans the demo threats, restores one from the quarantine, prints the report, lists what it
// could not scan completely, ends with the exit codes its help names, and writes receipts that
// tell the same. With QWS_RECEIPT_SAMPLES set, the receipts are kept there for the schema check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/crypto.h"
#include "base/u16.h"
#include "tests/cli/console_run.h"
#include "tests/engine/demo_tree.h"

namespace qws {
namespace {

using Json = nlohmann::json;

// Converts a wide Windows string to UTF-8 through the UTF-16 type, the form in which console lines
// and receipt fields are compared.
std::string Utf8(const std::wstring& text) { return U16ToUtf8(ToU16(text)); }

// Hex of the SHA-256 of the bytes, in the form of the receipt's sha256 and moduleSetSha256 fields.
std::string Sha256Hex(const std::string& bytes) { return crypto::ToHex(crypto::Sha256(bytes)); }

// The time now in the receipt's form, to bracket the times a run writes.
std::string UtcNow() {
  // Uses UTC from GetSystemTime.
  SYSTEMTIME now;
  GetSystemTime(&now);
  char text[32];
  // Every field is zero-padded to a fixed width, so plain string comparison orders the times;
  // 2:05:07.009 becomes "T02:05:07.009Z".
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  return text;
}

// The receipt's text parsed; a discarded value (is_discarded) when it is no single JSON
// document. Kept for the host's schema check under `name`.
Json Receipt(const std::string& text, const char* name) {
  // When QWS_RECEIPT_SAMPLES is set and not empty, the text is also saved through the Z: drive,
  // which under Wine reaches the host's file system, with '/' turned into '\'. Each char is
  // widened on its own, so only an ASCII folder comes through intact.
  if (const char* folder = std::getenv("QWS_RECEIPT_SAMPLES"); folder && *folder) {
    std::wstring path = L"Z:";
    for (const char* c = folder; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    test::WriteFileBytes(path + L"\\" + ToWide(Utf8ToU16(name)) + L".json", text);
  }
  // Passing false makes nlohmann::json return a discarded value instead of throwing, so a
  // malformed receipt fails the caller's is_object check instead of aborting the test.
  return Json::parse(text, nullptr, false);
}

// The receipt entries of `list` whose "path" is `path`.
std::vector<Json> EntriesFor(const Json& list, const std::wstring& path) {
  std::vector<Json> found;
  for (const Json& entry : list)
    if (entry.value("path", "") == Utf8(path)) found.push_back(entry);
  return found;
}

// The output without the status line that is rewritten in place ("\r" ... ), line by line.
std::vector<std::string> Lines(const std::string& out) {
  // Keeps only what follows the last lone CR in each line. CR LF ends a line, a lone CR clears the
  // line so progress text drawn over itself disappears, and empty lines are dropped. For example,
  // "\rScanning a\rScanned 9 objects.\r\n" yields only "Scanned 9 objects.".
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
      continue;  // the CR LF of a report line
    } else if (c == '\r') {
      line.clear();  // the status line is rewritten
    } else if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  // A final line with no line end is still kept.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Only whole-line equality counts, so a line must match exactly, indentation included.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used in failure messages to show every kept line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each test gets fresh work and files folders. Run always puts --work first, so every run in one
// test shares the same work folder; the later --quarantine and --no-update runs depend on that.
class Qwscan : public testing::Test {
 protected:
  void SetUp() override {
    url_ = test::FixtureUpdateUrl();
    // An empty URL means the test was started outside CTest, so it fails before anything runs.
    if (url_.empty()) GTEST_FAIL() << "the qws_server fixture is missing: run this test through CTest";
  }
  test::ConsoleRun Run(const std::wstring& arguments) {
    return test::RunConsole(test::BinFolder() + L"\\qwscan.exe", L"--work \"" + work_.path() + L"\" " + arguments);
  }
  // The trailing space lets further arguments be appended directly.
  std::wstring UpdateUrl() const { return L"--update-url " + url_ + L" "; }

  test::TempFolder work_, files_;
  std::wstring url_;
};

TEST_F(Qwscan, CleansTheDemoThreatsPrintsTheReportAndRestoresOne) {
  const test::DemoTree tree(files_ / L"demo");
  const std::wstring receiptPath = files_ / L"receipt.json";
  // began and ended bracket the run, so the receipt's start and end times can be checked to fall
  // within it.
  const std::string began = UtcNow();
  const test::ConsoleRun scan =
      Run(UpdateUrl() + L"--archives --clean --report --json \"" + receiptPath + L"\" \"" + tree.root + L"\"");
  const std::string ended = UtcNow();
  ASSERT_TRUE(scan.exitCode.has_value()) << scan.out;
  // Exit code 1 means threats were found, even though all of them were cleaned.
  EXPECT_EQ(*scan.exitCode, 1u) << scan.out << scan.err;
  const std::vector<std::string> lines = Lines(scan.out);
  EXPECT_TRUE(Has(lines, "Engine modules up to date (build 22990).")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "Scanned 9 objects.")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "5 threat(s) found, 5 cleaned:")) << Joined(lines);
  const struct {
    std::wstring path;
    const char* member;  // null: the file itself
    const char* name;
    std::string bytes;
  } threats[] = {
      {tree.eicar, nullptr, "Eicar-Test-Signature", test::Eicar()},
      {tree.copy, nullptr, "Eicar-Test-Signature", test::Eicar()},
      {tree.tool, nullptr, "Qws.TestSample-Malware", test::InfectedExecutable()},
      {tree.archive, "eicar.com", "Eicar-Test-Signature", tree.archiveBytes},
      {tree.nested, "inner.zip \u00BB eicar.com", "Eicar-Test-Signature", tree.nestedBytes},
  };
  // The table must cover every infected object of the demo tree, so a threat added there cannot go
  // unchecked.
  ASSERT_EQ(std::size(threats), tree.Infected().size());
  // Each threat as the file, or the archive with the member it is in, and its name below.
  for (const auto& threat : threats) {
    // A threat line is two spaces and the path, plus " » member" for an archive member; the next
    // line holds the name and the action, indented six spaces.
    const std::string object = Utf8(threat.path) + (threat.member ? std::string(" \u00BB ") + threat.member : "");
    const auto at = std::find(lines.begin(), lines.end(), "  " + object);
    ASSERT_NE(at, lines.end()) << object << "\n" << Joined(lines);
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], std::string("      ") + threat.name + "  (cleaned)");
    // Cleaning removes the whole file, archives included, while the clean letter stays.
    EXPECT_FALSE(test::FileExists(threat.path)) << Utf8(threat.path);
  }
  EXPECT_TRUE(test::FileExists(tree.letter));
  EXPECT_TRUE(Has(lines, "Scan report:"));
  EXPECT_TRUE(Has(lines, "# product=QWS"));
  EXPECT_TRUE(Has(lines, "# qwscan.exe=2.0.1.0"));
  EXPECT_TRUE(Has(lines, "# engine=22990"));
  EXPECT_TRUE(Has(lines, "# remove_checked=true"));
  EXPECT_TRUE(Has(lines, "# archives_checked=true"));
  EXPECT_TRUE(Has(lines, "# scanned=9"));
  EXPECT_TRUE(Has(lines, "# found=5"));
  EXPECT_TRUE(Has(lines, "# cleaned=5"));
  // Only the copy's report line is compared in full; the count of lines beginning with "sh=" below
  // checks that there are five.
  EXPECT_TRUE(Has(lines, "sh=3395856CE81F2B7382DEE72602F798B642F14140 ft=0 fh=0000000000000044 "
                         "vn=\"Eicar-Test-Signature (cleaned by deleting)\" ac=C fn=\"" + Utf8(tree.copy) + "\""))
      << Joined(lines);
  // A doubled CR would show that a line end was translated twice.
  EXPECT_EQ(scan.out.find("\r\r\n"), std::string::npos) << "each line ends in one CR LF";
  size_t threatLines = 0;
  // rfind with position 0 is a starts-with test.
  for (const std::string& line : lines) threatLines += line.rfind("sh=", 0) == 0;
  EXPECT_EQ(threatLines, 5u);

  // The receipt tells the same run, field by field.
  const Json receipt = Receipt(test::ReadFileBytes(receiptPath), "demo-cleaned");
  ASSERT_TRUE(receipt.is_object()) << test::ReadFileBytes(receiptPath);
  // No ".partial" file may remain beside the finished receipt.
  EXPECT_FALSE(test::FileExists(receiptPath + L".partial"));
  EXPECT_EQ(receipt["program"], (Json{{"name", "qwscan.exe"}, {"version", "2.0.1.0"}}));
  EXPECT_EQ(receipt["engine"]["version"], "qlxs 3.0.22990 plain");
  EXPECT_EQ(receipt["engine"]["moduleBuild"], 22990);
  // The hash is of the work folder's Modules\manifest.txt bytes as they are after the run.
  EXPECT_EQ(receipt["engine"]["moduleSetSha256"], Sha256Hex(test::ReadFileBytes(work_ / L"Modules\\manifest.txt")));
  const Json& options = receipt["options"];
  EXPECT_EQ(options["clean"], true);
  EXPECT_EQ(options["archives"], true);
  EXPECT_EQ(options["report"], true);
  EXPECT_EQ(options["update"], true);
  EXPECT_EQ(options["antiStealth"], false);
  EXPECT_EQ(options["updateUrl"], Utf8(url_));
  EXPECT_EQ(options["workFolder"], Utf8(work_.path()));
  EXPECT_EQ(receipt["targets"], (Json{Utf8(tree.root)}));
  // value() yields "" for a missing time, which then fails the ordering checks; the times compare
  // correctly as text because UtcNow and the receipt use the same padded form.
  const std::string start = receipt.value("start", ""), end = receipt.value("end", "");
  EXPECT_LE(began, start);
  EXPECT_LE(start, end);
  EXPECT_LE(end, ended);
  EXPECT_EQ(receipt["counts"],
            (Json{{"objectsScanned", 9}, {"threatsFound", 5}, {"cleaned", 5}, {"notFullyScanned", 0}}));
  ASSERT_EQ(receipt["threats"].size(), 5u) << receipt["threats"].dump(2);
  for (const auto& expected : threats) {
    const std::vector<Json> entries = EntriesFor(receipt["threats"], expected.path);
    // Exactly one entry per path, so an archive threat is not listed twice.
    ASSERT_EQ(entries.size(), 1u) << Utf8(expected.path) << "\n" << receipt["threats"].dump(2);
    const Json& threat = entries[0];
    // A file scanned as a whole has a JSON null member.
    EXPECT_EQ(threat["member"], expected.member ? Json(expected.member) : Json(nullptr)) << Utf8(expected.path);
    EXPECT_EQ(threat["name"], expected.name) << Utf8(expected.path);
    EXPECT_EQ(threat["action"], "cleaned") << Utf8(expected.path);
    EXPECT_EQ(threat["detail"], "cleaned by deleting") << Utf8(expected.path);
    // Read before cleaning: the files are gone now.
    EXPECT_EQ(threat["sha256"], Sha256Hex(expected.bytes)) << Utf8(expected.path);
  }
  EXPECT_EQ(receipt["notFullyScanned"], Json::array());
  EXPECT_EQ(receipt["errors"], Json::array());
  EXPECT_EQ(receipt["outcome"], (Json{{"result", "finished"}, {"reason", nullptr}, {"message", nullptr}}));
  // The receipt's exitCode must equal the process's.
  EXPECT_EQ(receipt["exitCode"], *scan.exitCode);

  // The quarantine lists the five; the one asked for goes back to its place, the rest stay.
  const test::ConsoleRun list = Run(L"--no-update --quarantine");
  ASSERT_TRUE(list.exitCode.has_value());
  EXPECT_EQ(*list.exitCode, 0u) << list.out;
  const std::vector<std::string> listed = Lines(list.out);
  EXPECT_TRUE(Has(listed, "Quarantine: 5 item(s)")) << Joined(listed);
  std::string number;
  // A listed item looks like "  N. path  (name)"; the copy's number is taken from the list, so the
  // restore does not rely on list order.
  const std::regex item("  ([0-9]+)\\. (.*)  \\((.*)\\)");
  for (const std::string& line : listed) {
    std::smatch match;
    if (std::regex_match(line, match, item) && match[2] == Utf8(tree.copy)) {
      EXPECT_EQ(match[3], "Eicar-Test-Signature");
      number = match[1];
    }
  }
  ASSERT_FALSE(number.empty()) << Joined(listed);

  const test::ConsoleRun restore = Run(L"--no-update --quarantine --restore " + ToWide(Utf8ToU16(number)));
  ASSERT_TRUE(restore.exitCode.has_value());
  EXPECT_EQ(*restore.exitCode, 0u) << restore.out;
  const std::vector<std::string> after = Lines(restore.out);
  EXPECT_TRUE(Has(after, "Restored " + Utf8(tree.copy))) << Joined(after);
  EXPECT_TRUE(Has(after, "Quarantine: 4 item(s)")) << Joined(after);
  // The copy comes back with its original bytes, while the other Eicar file stays gone, so only
  // the item asked for was restored.
  EXPECT_EQ(test::ReadFileBytes(tree.copy), test::Eicar());
  EXPECT_FALSE(test::FileExists(tree.eicar));

  // An item number the list does not have is an error, and nothing changes.
  const test::ConsoleRun missing = Run(L"--no-update --restore 9");
  ASSERT_TRUE(missing.exitCode.has_value());
  EXPECT_EQ(*missing.exitCode, 2u);
  EXPECT_TRUE(Has(Lines(missing.out), "qwscan: the quarantine has no item 9")) << missing.out;
}

TEST_F(Qwscan, ReportsWithoutCleaningAndFindsNothingInCleanFiles) {
  const test::DemoTree tree(files_ / L"demo");
  // The receipt is the whole standard output; the rest goes to standard error.
  const test::ConsoleRun found =
      Run(UpdateUrl() + L"--archives --json - \"" + tree.eicar + L"\" \"" + tree.nested + L"\"");
  ASSERT_TRUE(found.exitCode.has_value());
  // Exit code 1: threats were found and left in place.
  EXPECT_EQ(*found.exitCode, 1u) << found.err;
  const Json receipt = Receipt(found.out, "report-only-stdout");
  ASSERT_TRUE(receipt.is_object()) << "standard output is one JSON document:\n" << found.out;
  EXPECT_EQ(receipt["exitCode"], 1);
  ASSERT_EQ(receipt["threats"].size(), 2u) << receipt["threats"].dump(2);
  for (const Json& threat : receipt["threats"]) {
    EXPECT_EQ(threat["action"], "left in place");
    EXPECT_EQ(threat["name"], "Eicar-Test-Signature");
  }
  ASSERT_EQ(EntriesFor(receipt["threats"], tree.nested).size(), 1u);
  // The sha256 of a nested member's threat is the hash of the outer archive's bytes.
  EXPECT_EQ(EntriesFor(receipt["threats"], tree.nested)[0]["sha256"], Sha256Hex(tree.nestedBytes));
  EXPECT_EQ(EntriesFor(receipt["threats"], tree.nested)[0]["member"], "inner.zip \u00BB eicar.com");
  EXPECT_EQ(receipt["counts"]["cleaned"], 0);
  const std::vector<std::string> lines = Lines(found.err);
  EXPECT_TRUE(Has(lines, "2 threat(s) found, 0 cleaned:")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "  " + Utf8(tree.nested) + " \u00BB inner.zip \u00BB eicar.com")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "      Eicar-Test-Signature  (not cleaned)")) << Joined(lines);
  // The report is printed only when --report is given.
  EXPECT_FALSE(Has(lines, "Scan report:")) << "only on request";
  EXPECT_TRUE(test::FileExists(tree.eicar));
  EXPECT_TRUE(test::FileExists(tree.nested));

  // Without --archives the threat inside the archive is not looked for.
  const std::wstring receiptPath = files_ / L"clean.json";
  const test::ConsoleRun clean =
      Run(L"--no-update --json \"" + receiptPath + L"\" \"" + tree.letter + L"\" \"" + tree.archive + L"\"");
  ASSERT_TRUE(clean.exitCode.has_value());
  EXPECT_EQ(*clean.exitCode, 0u) << clean.out;
  EXPECT_TRUE(Has(Lines(clean.out), "No threats found.")) << clean.out;
  EXPECT_TRUE(Has(Lines(clean.out), "Scanned 2 objects.")) << clean.out;
  const Json cleanReceipt = Receipt(test::ReadFileBytes(receiptPath), "clean");
  ASSERT_TRUE(cleanReceipt.is_object());
  EXPECT_EQ(cleanReceipt["exitCode"], 0);
  EXPECT_EQ(cleanReceipt["counts"],
            (Json{{"objectsScanned", 2}, {"threatsFound", 0}, {"cleaned", 0}, {"notFullyScanned", 0}}));
  EXPECT_EQ(cleanReceipt["options"]["update"], false);
  // The modules this test's first run downloaded are used as they are, so their build is still
  // reported without an update.
  EXPECT_EQ(cleanReceipt["engine"]["moduleBuild"], 22990) << "the build the scan named";
  EXPECT_EQ(cleanReceipt["outcome"]["result"], "finished");
}

// A folder whose archives cannot be scanned completely: one member is encrypted, the other
// archive inflates beyond the compression ratio limit.
TEST_F(Qwscan, ObjectsNotScannedCompletelyAreListedAndEndWithThree) {
  const std::wstring folder = files_ / L"partly";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring secret = folder + L"\\secret.zip", bomb = folder + L"\\bomb.zip";
  // The member of this archive is the one reported later as encrypted.
  test::WriteFileBytes(secret, test::MakeZip({{"doc.txt", "a private letter"}}, false, 0x0001));
  // 8 MiB of zeros compress far beyond the 100:1 ratio limit the output names.
  test::WriteFileBytes(bomb, test::MakeZip({{"zeros.bin", std::string(8 << 20, '\0')}}, true));
  test::WriteFileBytes(folder + L"\\letter.txt", "A clean letter.\r\n");

  const std::wstring receiptPath = files_ / L"partly.json";
  const test::ConsoleRun partly = Run(UpdateUrl() + L"--archives --json \"" + receiptPath + L"\" \"" + folder + L"\"");
  ASSERT_TRUE(partly.exitCode.has_value()) << partly.out;
  // Exit code 3: no threats, but at least one object not scanned completely.
  EXPECT_EQ(*partly.exitCode, 3u) << partly.out << partly.err;
  const std::vector<std::string> lines = Lines(partly.out);
  EXPECT_TRUE(Has(lines, "No threats found.")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "2 object(s) not scanned completely:")) << Joined(lines);
  const auto secretLine = std::find(lines.begin(), lines.end(), "  " + Utf8(secret) + " \u00BB doc.txt");
  ASSERT_NE(secretLine, lines.end()) << Joined(lines);
  ASSERT_NE(secretLine + 1, lines.end());
  EXPECT_EQ(secretLine[1], "      Encrypted: traditional PKWARE encryption");
  const auto bombLine = std::find(lines.begin(), lines.end(), "  " + Utf8(bomb));
  ASSERT_NE(bombLine, lines.end()) << Joined(lines);
  ASSERT_NE(bombLine + 1, lines.end());
  // The bomb is reported as a whole archive with no member line, the encrypted archive by its
  // member.
  EXPECT_EQ(bombLine[1], "      Limit reached: the compression ratio limit (100:1)");

  const Json receipt = Receipt(test::ReadFileBytes(receiptPath), "not-fully-scanned");
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["exitCode"], 3);
  EXPECT_EQ(receipt["counts"]["notFullyScanned"], 2);
  EXPECT_EQ(receipt["counts"]["threatsFound"], 0);
  EXPECT_EQ(receipt["threats"], Json::array());
  EXPECT_EQ(EntriesFor(receipt["notFullyScanned"], secret),
            (std::vector<Json>{
                {{"path", Utf8(secret)}, {"member", "doc.txt"}, {"reason", "encrypted"}, {"detail", "traditional PKWARE encryption"}}}));
  EXPECT_EQ(EntriesFor(receipt["notFullyScanned"], bomb),
            (std::vector<Json>{{{"path", Utf8(bomb)}, {"member", nullptr}, {"reason", "limit"},
                                {"detail", "the compression ratio limit (100:1)"}}}));
  EXPECT_EQ(receipt["outcome"]["result"], "finished");

  // A threat beside them: 1 wins over 3, and what was not scanned completely is still listed.
  test::WriteFileBytes(folder + L"\\eicar.com", test::Eicar());
  // No update is needed, because the modules from this test's first run are still in the work
  // folder.
  const test::ConsoleRun both = Run(L"--no-update --archives --json - \"" + folder + L"\"");
  ASSERT_TRUE(both.exitCode.has_value()) << both.err;
  EXPECT_EQ(*both.exitCode, 1u) << both.err;
  EXPECT_TRUE(Has(Lines(both.err), "2 object(s) not scanned completely:")) << both.err;
  const Json bothReceipt = Receipt(both.out, "threat-and-not-fully-scanned");
  ASSERT_TRUE(bothReceipt.is_object()) << both.out;
  EXPECT_EQ(bothReceipt["exitCode"], 1);
  EXPECT_EQ(bothReceipt["counts"]["notFullyScanned"], 2);
  // Only eicar.com is a threat; the two archives remain in the not-fully-scanned list.
  EXPECT_EQ(bothReceipt["threats"].size(), 1u);
}

TEST_F(Qwscan, FailsWithCodeTwoWhenNoUsableModulesAreLeft) {
  const test::DemoTree tree(files_ / L"demo");
  // Nothing listens on port 1, and the work folder holds no modules.
  const std::wstring receiptPath = files_ / L"down.json";
  const test::ConsoleRun down = Run(L"--update-url http://127.0.0.1:1/download/engineqws3/ --json \"" + receiptPath +
                                    L"\" \"" + tree.eicar + L"\"");
  ASSERT_TRUE(down.exitCode.has_value());
  EXPECT_EQ(*down.exitCode, 2u) << down.out;
  // The update failure is reported on standard output because no --json - was given.
  EXPECT_TRUE(Has(Lines(down.out), "qwscan: the update failed and no usable engine modules are left.")) << down.out;
  ASSERT_FALSE(Lines(down.out).empty());
  EXPECT_EQ(Lines(down.out).back(), "qwscan: the update failed and no usable engine modules are left.")
      << "no scan follows";
  const Json receipt = Receipt(test::ReadFileBytes(receiptPath), "update-failed");
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["exitCode"], 2);
  EXPECT_EQ(receipt["outcome"], (Json{{"result", "failed"}, {"reason", "no usable modules"},
                                      {"message", "the update failed and no usable engine modules are left."}}));
  EXPECT_EQ(receipt["errors"], (Json{{{"stage", "update"}, {"reason", "no usable modules"},
                                      {"message", "the update failed and no usable engine modules are left."}}}));
  // With no engine loaded, every engine field is null.
  EXPECT_EQ(receipt["engine"], (Json{{"version", nullptr}, {"moduleBuild", nullptr}, {"moduleSetSha256", nullptr}}));
  EXPECT_EQ(receipt["counts"]["objectsScanned"], 0);

  // No update and still no modules: this failure belongs to the engine stage, with reason "modules
  // not loaded" rather than "no usable modules".
  const test::ConsoleRun noModules = Run(L"--no-update --json - \"" + tree.eicar + L"\"");
  ASSERT_TRUE(noModules.exitCode.has_value());
  EXPECT_EQ(*noModules.exitCode, 2u) << noModules.err;
  const std::string sentence =
      "the scanning engine cannot start: no usable engine modules in " + Utf8(work_.path()) + ".";
  EXPECT_TRUE(Has(Lines(noModules.err), "qwscan: " + sentence)) << noModules.err;
  const Json engine = Receipt(noModules.out, "engine-not-started");
  ASSERT_TRUE(engine.is_object()) << noModules.out;
  EXPECT_EQ(engine["outcome"], (Json{{"result", "failed"}, {"reason", "modules not loaded"}, {"message", sentence}}));
  EXPECT_EQ(engine["errors"][0]["stage"], "engine");
  EXPECT_EQ(engine["exitCode"], 2);
  // Neither failed run touched the target.
  EXPECT_TRUE(test::FileExists(tree.eicar));
}

TEST_F(Qwscan, HelpAndBadOptions) {
  const test::ConsoleRun help = Run(L"--help");
  ASSERT_TRUE(help.exitCode.has_value());
  EXPECT_EQ(*help.exitCode, 0u);
  const std::vector<std::string> lines = Lines(help.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "usage: qwscan [options] <target>...");
  // The exit code table, each code once, in order.
  const auto table = std::find(lines.begin(), lines.end(), "exit codes:");
  ASSERT_NE(table, lines.end()) << help.out;
  std::string codes;
  // A table line counts when it is two spaces, a digit, then two more spaces. "  2  ..."
  // contributes '2', so "0123" means codes 0 to 3 each appear once, in ascending order. The size
  // check keeps the compare at offset 3 in range.
  for (auto line = table + 1; line != lines.end(); ++line)
    if (line->size() > 4 && line->rfind("  ", 0) == 0 && std::isdigit(static_cast<unsigned char>((*line)[2])) &&
        line->compare(3, 2, "  ") == 0)
      codes += (*line)[2];
  EXPECT_EQ(codes, "0123") << help.out;
  for (const char* option : {"--no-update", "--update-url URL", "--clean", "--anti-stealth", "--archives",
                             "--quarantine", "--restore N", "--report", "--submit HOST:PORT", "--json FILE",
                             "--help"}) {
    bool named = false;
    // An option must begin a help line and be followed by a space, so "--json FILE" matches only
    // the option with its argument name.
    for (const std::string& line : lines) named = named || line.rfind(std::string("  ") + option + " ", 0) == 0;
    EXPECT_TRUE(named) << option;
  }
  EXPECT_FALSE(test::FileExists(work_ / L"qlxs_apiW.dll")) << "help touches nothing";
  // Every target token the help names is one the target list knows.
  const std::set<std::string> tokens = {"${Memory}", "${Startup}", "${DriveFixed}", "${DriveRemovable}",
                                        "${DriveRemote}", "${DriveAll}", "${DriveRemovableBoot}",
                                        "${DriveFixedBoot}", "${DriveAllBoot}", "${Boot}"};
  // Every ${...} token anywhere in the help must belong to the known set, and at least five must
  // appear; the counter advances in the loop's increment.
  const std::regex token("\\$\\{[A-Za-z]*\\}");
  size_t named = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), token); it != std::sregex_iterator(); ++it, ++named)
    EXPECT_TRUE(tokens.count(it->str())) << it->str();
  EXPECT_GE(named, 5u);

  // Each bad argument exits with 2, prints the usage on standard error and the qwscan error line
  // on standard output.
  for (const wchar_t* bad : {L"--frobnicate", L"--restore 0"}) {
    const test::ConsoleRun run = Run(bad);
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 2u) << Utf8(bad);
    EXPECT_NE(run.err.find("usage: qwscan"), std::string::npos) << Utf8(bad);
    EXPECT_NE(run.out.find("qwscan: "), std::string::npos) << Utf8(bad);
  }
  // A receipt asked for before the bad argument is written all the same.
  const std::wstring receiptPath = files_ / L"bad.json";
  const test::ConsoleRun bad = Run(L"--json \"" + receiptPath + L"\" --frobnicate");
  ASSERT_TRUE(bad.exitCode.has_value());
  EXPECT_EQ(*bad.exitCode, 2u);
  const Json receipt = Receipt(test::ReadFileBytes(receiptPath), "bad-arguments");
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["outcome"],
            (Json{{"result", "failed"}, {"reason", "bad arguments"}, {"message", "unknown option --frobnicate"}}));
  EXPECT_EQ(receipt["errors"][0]["stage"], "arguments");
  EXPECT_EQ(receipt["exitCode"], 2);
  // Although Run passes --work before the bad option, workFolder stays null: the receipt records a
  // work folder only once all the arguments are accepted.
  EXPECT_EQ(receipt["options"]["workFolder"], nullptr) << "no work folder was chosen";
  // A receipt that cannot be written is an error of its own.
  const test::ConsoleRun nowhere = Run(L"--help --json \"" + files_.path() + L"\\missing\\r.json\"");
  ASSERT_TRUE(nowhere.exitCode.has_value());
  // Even with --help, which otherwise exits 0, a receipt that cannot be written makes the exit
  // code 2.
  EXPECT_EQ(*nowhere.exitCode, 2u);
  const std::string unwritable = Utf8(files_.path()) + "\\missing\\r.json";
  EXPECT_TRUE(Has(Lines(nowhere.out), "qwscan: cannot write the receipt to " + unwritable))
      << nowhere.out;
}

}  // namespace
}  // namespace qws
