// Closing the wizard as a user does it, with the close button: during a scan (the question,
// "Keep open" and the scan goes on, "Close" and the scan is stopped before the program ends),
// while the scan's engine is still being set up, while the threat list cleans, on the message
// page of a failed update, and on the final page, which asks nothing. The slow engine set-up
// and the slow cleaning come from a scripted scanning library, which the program's test variant
// carries as its plain variant.
#include <gtest/gtest.h>

#include <string>

#include "resources/resource_ids.h"
#include "tests/scanlib/test_samples.h"
#include "tests/ui/input_driver.h"
#include "tests/wizard/scripted_plain_library.h"
#include "tests/wizard/wizard_driver.h"

namespace qws {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kCloseQuestion[] = L"Do you want to close Quellix WebSweep?";
constexpr wchar_t kLastScanTimeKey[] = L"Software\\Quellix\\WebSweep_v2\\LastScanTime";
// Enough files that the scan takes several seconds under Wine.
// Enough files that the real scan takes a while under Wine.
constexpr int kManyFiles = 1000;
// Files the scripted library scans at 20 ms each: half a minute.
constexpr int kSlowFiles = 1500;

bool LastScanTimeStored() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kLastScanTimeKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool stored = RegQueryValueExW(key, L"LST_0", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return stored;
}

struct PageQuery {
  const wchar_t* title;
  HWND found = nullptr;
};

BOOL CALLBACK FindPageWithTitle(HWND child, LPARAM context) {
  auto* query = reinterpret_cast<PageQuery*>(context);
  if (test::WindowText(child) == query->title && GetDlgItem(child, IDC_THREATS_LIST)) {
    query->found = child;
    return FALSE;
  }
  return TRUE;
}

// The threat list page of the main window, shown or not.
HWND ThreatListPage(HWND mainWindow) {
  PageQuery query{L"Threats found"};
  EnumChildWindows(mainWindow, FindPageWithTitle, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

int FilesScanned(test::Wizard& wizard) { return _wtoi(wizard.ControlText(IDC_SCAN_FILES_VALUE).c_str()); }

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class WizardClosing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::TopLevelWindowsWithCaption(L"Quellix WebSweep").empty())
        << "another copy of the program is already running";
    test::ClearWorkFolder();
    RegDeleteTreeW(HKEY_CURRENT_USER, kLastScanTimeKey);
  }
  void TearDown() override {
    test::ClearWorkFolder();
    RegDeleteTreeW(HKEY_CURRENT_USER, kLastScanTimeKey);
  }

  // Terms, settings with the samples folder as the only target, Scan, and the update; with
  // anti-stealth off the scan takes the plain variant.
  void StartScan(test::Wizard& wizard, bool antiStealth = true) {
    ASSERT_TRUE(wizard.AcceptTermsAndChooseSettings()) << "page: " << testing::PrintToString(wizard.PageTitle());
    ASSERT_TRUE(wizard.ChooseTargetFolder(samples_.path()));
    if (!antiStealth) {
      ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_ANTISTEALTH));
      ASSERT_TRUE(test::WaitUntil([&] { return test::CheckState(wizard.Control(IDC_SETTINGS_ANTISTEALTH)) == BST_UNCHECKED; }, 5s));
    }
    wizard.Shot(L"settings");
    ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
    ASSERT_TRUE(wizard.WaitForPage(L"Scanning...", 90s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  }

  // The close button and the question that follows it.
  void AskToClose(test::Wizard& wizard, const std::wstring& shot) {
    ASSERT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
    ASSERT_TRUE(wizard.WaitForText(IDC_PAGE_TEXT, kCloseQuestion, 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
    EXPECT_EQ(wizard.ControlText(IDC_LEFT_BUTTON), L"Close");
    EXPECT_EQ(wizard.ControlText(IDC_RIGHT_BUTTON), L"Keep open");
    wizard.Shot(shot);
  }

  // "Close" on the question while work runs: the message page names what is being stopped,
  // without buttons, further close requests change nothing, and the program ends in `wait`.
  void CloseWhileWorkStops(test::Wizard& wizard, const std::wstring& stopping, std::chrono::milliseconds wait) {
    ASSERT_TRUE(wizard.ClickControl(IDC_LEFT_BUTTON));
    ASSERT_TRUE(wizard.WaitForPage(stopping, 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
    EXPECT_EQ(wizard.ControlText(IDC_PAGE_TEXT), L"This may take a moment");
    EXPECT_FALSE(IsWindowVisible(wizard.Control(IDC_LEFT_BUTTON)));
    EXPECT_FALSE(IsWindowVisible(wizard.Control(IDC_RIGHT_BUTTON)));
    wizard.Shot(L"stopping");
    EXPECT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
    EXPECT_EQ(wizard.PageTitle(), stopping);
    EXPECT_EQ(wizard.process().WaitForExit(wait), 0u);
  }

  test::TempFolder samples_;
};

// The scan is slowed down by the scripted library, so that it is still running through the
// questions however fast the machine.
TEST_F(WizardClosing, DuringTheScanKeepOpenGoesOnAndCloseStopsTheScanFirst) {
  for (int i = 0; i < kSlowFiles; ++i)
    test::WriteFileBytes(samples_ / (L"file" + std::to_wstring(i) + L".txt"), std::string(16, 'a' + i % 26));
  const test::ScriptedPlainLibrary library("scan_sleep_ms=20");
  test::Wizard wizard(test::FixtureServer(L"shared"), L"", library.program());
  wizard.scenario = L"wizard_close_during_scan";
  StartScan(wizard, false);
  ASSERT_TRUE(test::WaitUntil([&] { return FilesScanned(wizard) > 0; }, 30s));
  wizard.Shot(L"scan");

  // "Keep open" brings the scan page back, and the scan has gone on meanwhile.
  AskToClose(wizard, L"question");
  const int before = FilesScanned(wizard);
  ASSERT_TRUE(wizard.ClickControl(IDC_RIGHT_BUTTON));
  ASSERT_TRUE(wizard.WaitForPage(L"Scanning...", 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  EXPECT_TRUE(test::WaitUntil([&] { return FilesScanned(wizard) > before; }, 20s));
  wizard.Shot(L"kept_open");

  // "Close": the scan is asked to stop and the program ends once it has.
  AskToClose(wizard, L"question_again");
  CloseWhileWorkStops(wizard, L"Stopping scan ...", 60s);
  EXPECT_LT(Count(library.Calls(), "scan(log:"), static_cast<size_t>(kSlowFiles)) << "the scan had ended before the close";
  EXPECT_TRUE(library.ReleasedWholeAfter("scan(log:"));
  // A scan stopped by the close is no measure of how long the scan takes.
  EXPECT_FALSE(LastScanTimeStored());
}

// The close comes while the scan's engine is still loading its modules (the scripted reload
// takes seconds): the stop holds until the scan looks, so nothing is scanned, the program ends
// within the wait, and nothing of the library is released before its reload has returned.
TEST_F(WizardClosing, DuringTheEngineSetUpNothingIsScannedAndTheProgramEnds) {
  test::WriteFileBytes(samples_ / L"infected.exe", "scripted threat");
  test::WriteFileBytes(samples_ / L"clean.txt", "nothing to see");
  const test::ScriptedPlainLibrary library("reload_sleep_ms.0=8000");
  test::Wizard wizard(test::FixtureServer(L"shared"), L"", library.program());
  wizard.scenario = L"wizard_close_during_engine_setup";
  StartScan(wizard, false);
  ASSERT_TRUE(library.WaitForCall("reload;", 30s)) << library.Calls();
  ASSERT_EQ(library.Calls().find("reload slept;"), std::string::npos) << "the set-up was over before the close";

  AskToClose(wizard, L"question");
  // The scan's wait is 400 ticks of 250 ms, then 2 seconds.
  CloseWhileWorkStops(wizard, L"Stopping scan ...", 110s);
  EXPECT_EQ(library.Calls().find("scan("), std::string::npos) << "the stop made during the set-up was lost: " << library.Calls();
  EXPECT_TRUE(library.ReleasedWholeAfter("reload slept;"));
  EXPECT_TRUE(test::FileExists(samples_ / L"infected.exe"));
  EXPECT_FALSE(LastScanTimeStored());
}

// The close comes while the threat list cleans (each scripted cleaning takes seconds): the
// message says so, the cleaning ends after its current object, and the program ends once the
// cleaning worker has returned.
TEST_F(WizardClosing, DuringTheCleaningTheCleaningStopsFirst) {
  const std::wstring infected[] = {samples_ / L"infected1.exe", samples_ / L"infected2.exe", samples_ / L"infected3.exe"};
  for (const std::wstring& file : infected) test::WriteFileBytes(file, "scripted threat");
  const test::ScriptedPlainLibrary library("clean_sleep_ms=4000");
  test::Wizard wizard(test::FixtureServer(L"shared"), L"", library.program());
  wizard.scenario = L"wizard_close_during_cleaning";
  StartScan(wizard, false);
  ASSERT_TRUE(wizard.WaitForPage(L"Threats found", IDC_THREATS_LIST, 60s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_EQ(test::ListRowCount(wizard.Control(IDC_THREATS_LIST)), 3);
  ASSERT_TRUE(wizard.ClickControl(IDC_THREATS_CLEAN_ALL));
  ASSERT_TRUE(library.WaitForCall("scan(clean:", 30s)) << library.Calls();
  wizard.Shot(L"cleaning");

  AskToClose(wizard, L"question");
  CloseWhileWorkStops(wizard, L"Stopping cleaning ...", 60s);
  EXPECT_EQ(Count(library.Calls(), "scan(clean:"), 1u) << "the cleaning went on past its current object: " << library.Calls();
  EXPECT_TRUE(library.ReleasedWholeAfter("clean slept;"));
  size_t left = 0;
  for (const std::wstring& file : infected) left += test::FileExists(file) ? 1 : 0;
  EXPECT_EQ(left, 2u) << "one object was cleaned";
}

TEST_F(WizardClosing, KeepOpenOnAFailedUpdateKeepsItsButtons) {
  test::SeedEarlierModules();
  test::Wizard wizard(test::FixtureServer(L"update_unreachable"));
  wizard.scenario = L"wizard_close_failed_update";
  ASSERT_TRUE(wizard.AcceptTermsAndChooseSettings()) << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
  ASSERT_TRUE(wizard.WaitForPage(L"Cannot update virus signature database", 90s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"update_failed");

  AskToClose(wizard, L"question");
  ASSERT_TRUE(wizard.ClickControl(IDC_RIGHT_BUTTON));
  ASSERT_TRUE(wizard.WaitForPage(L"Cannot update virus signature database", 20s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  EXPECT_EQ(wizard.ControlText(IDC_LEFT_BUTTON), L"Back");
  EXPECT_EQ(wizard.ControlText(IDC_RIGHT_BUTTON), L"Use older database");
  wizard.Shot(L"kept_open");
  // The page still answers as the failed update's message.
  ASSERT_TRUE(wizard.ClickControl(IDC_LEFT_BUTTON));
  EXPECT_TRUE(wizard.WaitForPage(L"Computer scan settings", 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"back_to_settings");
}

TEST_F(WizardClosing, FromTheFinalPageAtTheFirstClose) {
  test::WriteFileBytes(samples_ / L"clean.txt", "nothing to see");
  test::Wizard wizard(test::FixtureServer(L"shared"));
  wizard.scenario = L"wizard_close_final";
  StartScan(wizard);
  ASSERT_TRUE(wizard.WaitForPage(L"No threats found", 60s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"result");
  ASSERT_EQ(wizard.ControlText(IDC_RESULT_BUTTON1), L"Finish");
  ASSERT_TRUE(wizard.ClickControl(IDC_RESULT_BUTTON1));
  ASSERT_TRUE(wizard.WaitForPage(L"Thank you for trying Quellix WebSweep", 20s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"final");
  ASSERT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
  EXPECT_EQ(wizard.process().WaitForExit(30s), 0u);
  // A finished scan is remembered for the next one.
  EXPECT_TRUE(LastScanTimeStored());
}

TEST_F(WizardClosing, AScanThatEndsUnderTheQuestionShowsItsResultsAfterKeepOpen) {
  for (int i = 0; i < kManyFiles; ++i)
    test::WriteFileBytes(samples_ / (L"file" + std::to_wstring(i) + L".txt"), std::string(2048, 'a' + i % 26));
  test::WriteFileBytes(samples_ / L"eicar.com", test::Eicar());
  test::Wizard wizard(test::FixtureServer(L"shared"));
  wizard.scenario = L"wizard_scan_ends_under_question";
  StartScan(wizard);
  AskToClose(wizard, L"question");

  // The scan ends and its results go to the threat list, which stays behind the question.
  HWND list = nullptr;
  ASSERT_TRUE(test::WaitUntil([&] {
    HWND page = ThreatListPage(wizard.window());
    list = page ? GetDlgItem(page, IDC_THREATS_LIST) : nullptr;
    return list && test::ListRowCount(list) == 1;
  }, 120s)) << "the scan's results did not reach the threat list";
  test::Pump(1s);
  EXPECT_EQ(wizard.ControlText(IDC_PAGE_TEXT), kCloseQuestion) << "a page came over the question";
  EXPECT_FALSE(IsWindowVisible(GetParent(list)));
  wizard.Shot(L"question_after_scan");

  ASSERT_TRUE(wizard.ClickControl(IDC_RIGHT_BUTTON));
  ASSERT_TRUE(test::WaitUntil([&] { return wizard.Page() == GetParent(list); }, 20s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"threat_list");
}

}  // namespace
}  // namespace qws
