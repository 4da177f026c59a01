// The program as real processes under Wine: roles, single instance, self-replacement, closing.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "base/work_folder.h"
#include "resources/resource_ids.h"
#include "tests/support/win_test_support.h"

namespace qws {
namespace {

using namespace std::chrono_literals;
using test::Process;

// Finds the program's top-level windows. SetUp requires that there are none, so each test starts
// without another running copy.
constexpr wchar_t kCaption[] = L"Quellix WebSweep";

using test::ProgramPath;
using test::WaitForMainWindow;

HWND Page(HWND window) { return test::VisiblePage(window); }

// The page on screen shows `text` as its title or as its message text.
bool PageShows(HWND window, const std::wstring& text) {
  // Checks both the page window's own text (its title) and its IDC_PAGE_TEXT control.
  return test::WindowText(Page(window)) == text ||
         test::WindowText(GetDlgItem(Page(window), IDC_PAGE_TEXT)) == text;
}

bool ShowsPage(HWND window, const std::wstring& text) {
  // Polls for up to ten seconds and gives false on timeout, so a missing page fails the assertion
  // rather than hanging.
  return test::WaitUntil([&] { return PageShows(window, text); }, 10s);
}

// Asks the window to close and confirms on the close-confirmation page.
void CloseThroughConfirmation(HWND window, Process& process) {
  // Posting returns at once; the confirmation page is then awaited before any click.
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(ShowsPage(window, L"Do you want to close Quellix WebSweep?"));
  HWND keepOpen = test::FindVisibleChildWithText(window, L"Keep open");
  HWND close = test::FindVisibleChildWithText(window, L"Close");
  // Both buttons must be shown, proving that this is the confirmation page's pair, before Close is
  // clicked.
  ASSERT_TRUE(keepOpen && close);
  test::Click(close);
  // The process must end with exit code 0 within ten seconds.
  EXPECT_EQ(process.WaitForExit(10s), 0u);
}

class ProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::FileExists(ProgramPath()));
    ASSERT_TRUE(test::TopLevelWindowsWithCaption(kCaption).empty())
        << "another copy of the program is already running";
  }
};

// Three processes: a plain first start shows the terms, a plain second start shows the
// another-instance page, and a start with "EULA" shows the settings beside the first.
TEST_F(ProgramRun, SecondStartShowsAnotherInstanceWhileEulaStartsBeside) {
  Process first(ProgramPath(), L"");
  ASSERT_TRUE(first.started());
  HWND firstWindow = WaitForMainWindow(first.id());
  ASSERT_TRUE(firstWindow);
  EXPECT_TRUE(ShowsPage(firstWindow, L"Terms of use"));
  RECT rect{};
  GetWindowRect(firstWindow, &rect);
  // The window's outer rectangle is expected to be 600 by 560 pixels.
  EXPECT_EQ(rect.right - rect.left, 600);
  EXPECT_EQ(rect.bottom - rect.top, 560);

  Process second(ProgramPath(), L"");
  HWND secondWindow = WaitForMainWindow(second.id());
  ASSERT_TRUE(secondWindow);
  EXPECT_TRUE(ShowsPage(secondWindow, L"Another instance of Quellix WebSweep is already running."));

  Process beside(ProgramPath(), L"EULA");
  HWND besideWindow = WaitForMainWindow(beside.id());
  ASSERT_TRUE(besideWindow);
  EXPECT_TRUE(ShowsPage(besideWindow, L"Computer scan settings"));

  test::SaveScreenshot(L"another_instance");

  // The another-instance page has only its right button, and it ends the process at once.
  HWND close = test::FindVisibleChildWithText(secondWindow, L"Close");
  ASSERT_TRUE(close);
  ASSERT_TRUE(IsWindowVisible(GetDlgItem(Page(secondWindow), IDC_RIGHT_BUTTON)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(Page(secondWindow), IDC_LEFT_BUTTON)));
  test::Click(close);
  EXPECT_EQ(second.WaitForExit(10s), 0u);

  // The remaining two windows close in reverse order of start, each through its confirmation.
  CloseThroughConfirmation(besideWindow, beside);
  CloseThroughConfirmation(firstWindow, first);
}

TEST_F(ProgramRun, KeepOpenReturnsToThePageAndAcceptGoesOn) {
  Process run(ProgramPath(), L"");
  HWND window = WaitForMainWindow(run.id());
  ASSERT_TRUE(window);
  ASSERT_TRUE(ShowsPage(window, L"Terms of use"));

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(ShowsPage(window, L"Do you want to close Quellix WebSweep?"));
  // A second close request while the confirmation is open is ignored.
  PostMessageW(window, WM_CLOSE, 0, 0);
  // Keep open must bring back the page that was shown before the close request.
  test::Click(test::FindVisibleChildWithText(window, L"Keep open"));
  ASSERT_TRUE(ShowsPage(window, L"Terms of use"));

  // Accepting as an administrator needs no restart: the settings follow in the same process.
  if (!IsUserAnAdmin()) GTEST_SKIP() << "an elevation prompt would follow";
  HWND accept = test::FindVisibleChildWithText(window, L"Accept");
  ASSERT_TRUE(accept);
  test::Click(accept);
  EXPECT_TRUE(ShowsPage(window, L"Computer scan settings"));
  // Still running after 200 ms: the settings came without the process ending.
  EXPECT_FALSE(run.WaitForExit(200ms));
  test::SaveScreenshot(L"settings_after_accept");
  CloseThroughConfirmation(window, run);
}

TEST_F(ProgramRun, ReplacementRunCopiesItselfOverTheOldProgramAndStartsIt) {
  const std::wstring workFolder = LocateWorkFolder().path;
  // SHCreateDirectoryExW fails with ERROR_ALREADY_EXISTS on a present folder, so either a new
  // folder or an existing one passes.
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, workFolder.c_str(), nullptr) == ERROR_SUCCESS ||
                test::FolderExists(workFolder),
            true);
  test::TempFolder installed;
  const std::wstring oldProgram = installed / L"Sweeper.exe";
  test::WriteFileBytes(oldProgram, "the old version");
  // The copy to run sits in the work folder under an "_upd" name.
  const std::wstring newCopy = workFolder + L"\\Sweeper_upd.exe";
  ASSERT_TRUE(CopyFileW(ProgramPath().c_str(), newCopy.c_str(), FALSE));

  Process replacement(newCopy, L"UPD=\"" + oldProgram + L"\"", workFolder);
  ASSERT_TRUE(replacement.started());
  // The replacement run must end with code 0 within twenty seconds, having overwritten the old
  // file with its own bytes.
  EXPECT_EQ(replacement.WaitForExit(20s), 0u);
  EXPECT_EQ(test::ReadFileBytes(oldProgram), test::ReadFileBytes(ProgramPath()));

  // The replaced program starts with "EULA UPDATED": no terms, and the copy is removed.
  HWND window = nullptr;
  // The started program is found by its caption, since the test holds no process for it.
  ASSERT_TRUE(test::WaitUntil([&] {
    const auto windows = test::TopLevelWindowsWithCaption(kCaption);
    window = windows.empty() ? nullptr : windows.front();
    return window != nullptr;
  }));
  EXPECT_TRUE(ShowsPage(window, L"Computer scan settings"));
  // The copy that did the replacing is removed by the new run.
  EXPECT_TRUE(test::WaitUntil([&] { return !test::FileExists(newCopy); }, 10s));

  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // A SYNCHRONIZE handle opened from the window's process id lets the test wait for that process
  // to end.
  ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(ShowsPage(window, L"Do you want to close Quellix WebSweep?"));
  test::Click(test::FindVisibleChildWithText(window, L"Close"));
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(ProgramRun, ReplacementWithoutPathEndsWithoutAWindow) {
  // UPD without a path and UPD with an empty one must both end with code 0 and open no window.
  for (const wchar_t* arguments : {L"UPD", L"UPD="}) {
    Process run(ProgramPath(), arguments);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(20s), 0u) << arguments;
    EXPECT_TRUE(test::TopLevelWindowsWithCaption(kCaption).empty());
  }
}

}  // namespace
}  // namespace qws
