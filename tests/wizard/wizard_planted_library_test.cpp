// A scanning library planted in the work folder by another program, which holds it open so that
// nobody can rewrite, rename or delete it: Scan loads nothing, says so on a message page whose
// Back leads to the settings page, and once the holder has let go, Scan restores the program's
// own library and the run goes on with it. The planted file is the engine tests' scripted
// library, which writes "loaded;" into the file QLXS_SCRIPT_LOG names as soon as anything
// loads it.
#include <gtest/gtest.h>

#include <string>

#include "base/scoped_handle.h"
#include "resources/resource_ids.h"
#include "tests/wizard/wizard_driver.h"

namespace qws {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kRefusedTitle[] = L"Cannot start the scan";
constexpr wchar_t kRefusedText[] =
    L"The scanning library in the work folder was replaced by another program and could not be restored. "
    L"Close other programs or restart the computer, then try again.";

class WizardPlantedLibrary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::TopLevelWindowsWithCaption(L"Quellix WebSweep").empty())
        << "another copy of the program is already running";
    test::ClearWorkFolder();
    // Inherited by the program.
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", calls_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", nullptr);
    test::ClearWorkFolder();
  }

  bool PlantedWasLoaded() const { return test::ReadFileBytes(calls_).find("loaded;") != std::string::npos; }

  test::TempFolder temp_;  // the program's temporary-files folder, where its log goes
  const std::wstring calls_ = temp_ / L"calls.txt";
  test::TempFolder samples_;
};

TEST_F(WizardPlantedLibrary, AHeldForeignLibraryIsNeverLoaded) {
  const std::string plantedBytes = test::ReadFileBytes(test::BinFolder() + L"\\scripted_full.dll");
  const std::string ownBytes = test::ReadFileBytes(test::BinFolder() + L"\\qlxs_apiW_a.dll");
  ASSERT_FALSE(plantedBytes.empty()) << "the scripted library is missing";
  ASSERT_FALSE(ownBytes.empty()) << "the built anti-stealth variant is missing";
  const std::wstring folder = test::WorkFolderPath();
  CreateDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  // The variant that the update loads first.
  const std::wstring planted = folder + L"\\qlxs_apiW_a.dll";
  test::WriteFileBytes(planted, plantedBytes);
  ScopedHandle holder(CreateFileW(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.is_valid());
  test::WriteFileBytes(samples_ / L"clean.txt", "nothing to see");

  test::Wizard wizard(test::FixtureServer(L"shared"), L"", L"", temp_.path());
  wizard.scenario = L"wizard_planted_library";
  ASSERT_TRUE(wizard.AcceptTermsAndChooseSettings()) << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_TRUE(wizard.ChooseTargetFolder(samples_.path()));
  ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
  ASSERT_TRUE(wizard.WaitForPage(kRefusedTitle, 30s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"refused");
  EXPECT_EQ(wizard.ControlText(IDC_PAGE_TEXT), kRefusedText);
  EXPECT_EQ(wizard.ControlText(IDC_LEFT_BUTTON), L"Back");
  EXPECT_FALSE(IsWindowVisible(wizard.Control(IDC_RIGHT_BUTTON)));
  EXPECT_FALSE(PlantedWasLoaded());
  EXPECT_TRUE(test::ReadFileBytes(planted) == plantedBytes) << "the held file changed";
  const std::string log = test::ReadFileBytes(temp_ / L"log.txt");
  EXPECT_NE(log.find("qlxs_apiW_a.dll was replaced by another program and could not be restored"), std::string::npos)
      << log;

  ASSERT_TRUE(wizard.ClickControl(IDC_LEFT_BUTTON));
  ASSERT_TRUE(wizard.WaitForPage(L"Computer scan settings", 20s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"back_to_settings");

  // The holder lets go: the next Scan restores the program's own library and scans with it.
  holder.reset();
  ASSERT_TRUE(wizard.ClickControl(IDC_SETTINGS_SCAN));
  ASSERT_TRUE(wizard.WaitForPage(L"No threats found", 120s)) << "page: " << testing::PrintToString(wizard.PageTitle());
  wizard.Shot(L"result");
  EXPECT_TRUE(test::ReadFileBytes(planted) == ownBytes) << "the program's own library was not restored";
  EXPECT_FALSE(PlantedWasLoaded());

  ASSERT_TRUE(wizard.ClickControl(IDC_RESULT_BUTTON1));
  ASSERT_TRUE(wizard.WaitForPage(L"Thank you for trying Quellix WebSweep", 20s))
      << "page: " << testing::PrintToString(wizard.PageTitle());
  ASSERT_TRUE(wizard.ClickWindowControl(IDC_CLOSE_BUTTON));
  EXPECT_EQ(wizard.process().WaitForExit(30s), 0u);
}

}  // namespace
}  // namespace qws
