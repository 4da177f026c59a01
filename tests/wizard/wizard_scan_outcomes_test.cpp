// How the wizard tells a scan that did not go as planned: a scan whose engine could not be
// started ends on the "Scan failed" page with the reason, stores no last scan time, reports
// "end=failed" and goes back to the settings with "Back"; a scan that could not look into two
// archives says so on its result page and lists them with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/scanlib/test_samples.h"
#include "tests/ui/input_driver.h"
#include "tests/wizard/scripted_plain_library.h"
#include "tests/wizard/wizard_run_support.h"

namespace qws {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kLastScanTimeKey[] = L"Software\\Quellix\\WebSweep_v2\\LastScanTime";
constexpr wchar_t kListCaption[] = L"Objects not fully scanned";

// Every value of the last scan times, by name: what a scan's end may add or change.
std::map<std::wstring, std::wstring> LastScanTimes() {
  std::map<std::wstring, std::wstring> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kLastScanTimeKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256] = {};
    wchar_t data[256] = {};
    DWORD nameChars = 256, dataBytes = sizeof data, type = 0;
    if (RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
        ERROR_SUCCESS)
      break;
    values[name] = std::wstring(data, dataBytes / sizeof(wchar_t)).c_str();
  }
  RegCloseKey(key);
  return values;
}

// A folder of samples on C: (made anew, removed at the end): a short path that the target
// dialog takes as typed and the settings page shows whole.
struct SampleFolder {
  explicit SampleFolder(const std::wstring& folder) : path(folder) {
    test::RemoveTree(path);
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~SampleFolder() { test::RemoveTree(path); }
  std::wstring operator/(const std::wstring& name) const { return path + L"\\" + name; }
  const std::wstring path;
};

class WizardScanOutcomes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::FixtureServer(L"shared").empty()) << "qws-server fixture missing";
    ASSERT_TRUE(test::TopLevelWindowsWithCaption(L"Quellix WebSweep").empty())
        << "another copy of the program is already running";
    test::ForgetEarlierRuns();
  }
  void TearDown() override { test::ForgetEarlierRuns(); }

  // Terms, the samples folder as the only target, anti-stealth as asked, Scan.
  void StartScan(test::Wizard& wizard, const SampleFolder& samples, bool antiStealth) {
    ASSERT_TRUE(wizard.WaitForPage(L"Terms of use", 30s)) << "page: " << testing::PrintToString(wizard.PageTitle());
    ASSERT_TRUE(wizard.ClickControl(IDC_TERMS_ACCEPT));
    ASSERT_TRUE(wizard.WaitForPage(L"Computer scan settings", 30s)) << "page: " << testing::PrintToString(wizard.PageTitle());
    test::ChooseSettingsAndTarget(wizard, IDC_SETTINGS_UNWANTED_OFF, samples.path);
    if (HasFatalFailure()) return;
    if ((test::CheckState(wizard.Control(IDC_SETTINGS_ANTISTEALTH)) == BST_CHECKED) != antiStealth) {
      ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_ANTISTEALTH));
      ASSERT_TRUE(test::WaitUntil(
          [&] { return (test::CheckState(wizard.Control(IDC_SETTINGS_ANTISTEALTH)) == BST_CHECKED) == antiStealth; }, 5s));
    }
    ASSERT_EQ(test::CheckState(wizard.Control(IDC_SETTINGS_ARCHIVES)), BST_CHECKED) << "archives are scanned";
    wizard.Shot(L"settings");
    ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
  }

  // Scans `samples` and waits for the page of a failed scan.
  void ScanToFailure(test::Wizard& wizard, const SampleFolder& samples) {
    StartScan(wizard, samples, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wizard.WaitForPage(L"Scan failed", IDC_RESULT_FAILURE_TEXT, 120s))
        << "page: " << testing::PrintToString(wizard.PageTitle());
  }

  // The close button, "Close" on the question, and the program's end.
  void Close(test::Wizard& wizard) {
    ASSERT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
    ASSERT_TRUE(wizard.WaitForText(IDC_PAGE_TEXT, L"Do you want to close Quellix WebSweep?", 20s));
    ASSERT_TRUE(wizard.ClickControl(IDC_LEFT_BUTTON));
    EXPECT_TRUE(wizard.process().WaitForExit(60s).has_value()) << "the program did not end after the close";
  }
};

TEST_F(WizardScanOutcomes, AnEngineThatCannotStartEndsOnScanFailedAndBackKeepsTheSettings) {
  const SampleFolder samples(L"C:\\QwsWizardScanFailed");
  test::WriteFileBytes(samples / L"notes.txt", "Nothing to see here.\r\n");
  // The scan (anti-stealth off) runs on the scripted library; the update on the real one.
  const test::ScriptedPlainLibrary library("scanner_create_fails=1");
  const test::TempFolder temp;
  test::Wizard wizard(test::FixtureServer(L"shared"), L"", library.program(), temp.path());
  wizard.scenario = L"wizard_scan_failed";
  const std::map<std::wstring, std::wstring> before = LastScanTimes();
  ScanToFailure(wizard, samples);
  if (HasFatalFailure()) return;
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_FAILURE_TEXT), L"The scanning engine could not be started.");
  EXPECT_TRUE(IsWindowVisible(wizard.Control(IDC_RESULT_FAILURE_TEXT)));
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_STATUS_VALUE), L"Failed");
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_FILES_VALUE), L"0");
  EXPECT_FALSE(IsWindowVisible(wizard.Control(IDC_RESULT_SHOW_LIST)));
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_BUTTON1), L"Finish");
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_BUTTON2), L"Back");
  wizard.Shot(L"result");

  // Nothing of this scan is remembered as the time the scan takes (the program's key is there, so
  // a finished scan would have been).
  EXPECT_TRUE(test::ProgramKeyExists());
  EXPECT_EQ(LastScanTimes(), before);
  // The report says how it ended.
  std::string report;
  EXPECT_TRUE(test::WaitUntil([&] { return !(report = test::LastLoggedReport(temp.path())).empty(); }, 60s))
      << "no scan report in the diagnostic log";
  EXPECT_NE(report.find("# end=failed\r\n"), std::string::npos) << report;

  // "Back": the settings as they were, to try again.
  ASSERT_TRUE(wizard.ClickControl(IDC_RESULT_BUTTON2));
  ASSERT_TRUE(wizard.WaitForPage(L"Computer scan settings", 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  EXPECT_EQ(test::CheckState(wizard.Control(IDC_SETTINGS_ANTISTEALTH)), BST_UNCHECKED);
  EXPECT_EQ(test::CheckState(wizard.Control(IDC_SETTINGS_UNWANTED_OFF)), BST_CHECKED);
  EXPECT_NE(wizard.ControlText(IDC_SETTINGS_TARGETS).find(samples.path), std::wstring::npos)
      << testing::PrintToString(wizard.ControlText(IDC_SETTINGS_TARGETS));
  wizard.Shot(L"back_to_settings");
  EXPECT_EQ(LastScanTimes(), before);

  // Scan again: the engine still cannot start, and the page says so again.
  ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
  ASSERT_TRUE(wizard.WaitForPage(L"Scan failed", IDC_RESULT_FAILURE_TEXT, 120s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_FAILURE_TEXT), L"The scanning engine could not be started.");
  EXPECT_EQ(LastScanTimes(), before);
  Close(wizard);
}

// A library that cannot be loaded at all: the same failed end, with its own sentence.
TEST_F(WizardScanOutcomes, ALibraryThatCannotBeLoadedEndsOnScanFailed) {
  const SampleFolder samples(L"C:\\QwsWizardLoadFailed");
  test::WriteFileBytes(samples / L"notes.txt", "Nothing to see here.\r\n");
  const test::ScriptedPlainLibrary library("load_fails=1");
  const test::TempFolder temp;
  test::Wizard wizard(test::FixtureServer(L"shared"), L"", library.program(), temp.path());
  wizard.scenario = L"wizard_load_failed";
  const std::map<std::wstring, std::wstring> before = LastScanTimes();
  ScanToFailure(wizard, samples);
  if (HasFatalFailure()) return;
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_FAILURE_TEXT), L"The scanning library could not be loaded.");
  EXPECT_EQ(library.Calls().find("scanner_create;"), std::string::npos) << "nothing of the library ran";
  EXPECT_EQ(LastScanTimes(), before);
  wizard.Shot(L"result");
  Close(wizard);
}

TEST_F(WizardScanOutcomes, ArchivesItCouldNotLookIntoAreListedWithTheirReasons) {
  // 16 MB of zeros deflate to a few kilobytes: past the ratio limit of 100:1.
  const SampleFolder samples(L"C:\\QwsWizardArchives");
  const std::wstring bomb = samples / L"zeros.zip";
  const std::wstring locked = samples / L"secret.zip";
  test::WriteFileBytes(bomb, test::MakeZip({{"zeros.bin", std::string(16 << 20, '\0')}}, true));
  test::WriteFileBytes(locked, test::MakeZip({{"secret.exe", "x"}}, false, 0x0001));
  test::WriteFileBytes(samples / L"notes.txt", "Nothing to see here.\r\n");
  test::Wizard wizard(test::FixtureServer(L"shared"));
  wizard.scenario = L"wizard_not_fully_scanned";
  StartScan(wizard, samples, true);
  if (HasFatalFailure()) return;

  // A clean scan stays "No threats found" and carries the line.
  ASSERT_TRUE(wizard.WaitForPage(L"No threats found", 120s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_TRUE(test::WaitUntil([&] { return IsWindowVisible(wizard.Control(IDC_RESULT_NOT_FULLY_SCANNED)) != FALSE; }, 5s))
      << "no line for the objects not fully scanned";
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_NOT_FULLY_SCANNED), L"Not fully scanned: 2");
  EXPECT_EQ(wizard.ControlText(IDC_RESULT_STATUS_VALUE), L"Finished");
  wizard.Shot(L"result");

  ASSERT_TRUE(wizard.ClickControl(IDC_RESULT_NOT_FULLY_SCANNED));
  HWND dialog = wizard.WaitForWindow(kListCaption);
  ASSERT_TRUE(dialog) << "the list did not open";
  HWND list = GetDlgItem(dialog, IDC_INCOMPLETE_LIST);
  ASSERT_EQ(test::ListRowCount(list), 2);
  std::vector<std::vector<std::wstring>> rows;
  for (int row = 0; row < 2; ++row) {
    rows.emplace_back();
    for (int column = 0; column < 3; ++column)
      rows.back().push_back(test::ListCellText(wizard.process().id(), list, row, column));
  }
  std::sort(rows.begin(), rows.end());
  const std::vector<std::vector<std::wstring>> expected = {
      {locked, L"secret.exe", L"Encrypted: traditional PKWARE encryption"},
      {bomb, L"", L"Limit reached: the compression ratio limit (100:1)"},
  };
  EXPECT_EQ(rows, expected);
  wizard.Shot(L"list");

  // Esc closes the list; the result page is as it was.
  test::PressKey(VK_ESCAPE);
  EXPECT_TRUE(test::WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10s)) << "Esc left the list open";
  EXPECT_EQ(wizard.PageTitle(), L"No threats found");

  ASSERT_TRUE(wizard.ClickControl(IDC_RESULT_BUTTON1));
  ASSERT_TRUE(wizard.WaitForPage(L"Thank you for trying Quellix WebSweep", 20s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
  EXPECT_TRUE(wizard.process().WaitForExit(60s).has_value()) << "the program did not end after the close";
}

}  // namespace
}  // namespace qws
