// The terms, message and final pages as a user meets them: hosted like the main window hosts
// them, driven by real mouse and key input, checked by what they show and what they send on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "resources/resource_ids.h"
#include "tests/net/test_server.h"
#include "tests/pages/page_host.h"
#include "tests/support/win_test_support.h"
#include "tests/ui/input_driver.h"
#include "ui/font_list.h"
#include "ui/message_content.h"
#include "ui/pages/final_page.h"
#include "ui/pages/message_page.h"
#include "ui/pages/page_messages.h"
#include "ui/pages/terms_page.h"
#include "ui/square_button.h"

namespace qws {
namespace {

using namespace std::chrono_literals;
using test::PageHost;
using test::Pump;
using test::PumpUntil;

// Converts the control's screen rectangle into the page's client coordinates; passing 2 points to
// MapWindowPoints maps both corners of the RECT, so the layout checks below compare against
// page-relative numbers such as 540 and 415.
RECT RectInPage(HWND page, int controlId) {
  RECT rect{};
  HWND control = GetDlgItem(page, controlId);
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Visible(HWND page, int controlId) { return IsWindowVisible(GetDlgItem(page, controlId)) != FALSE; }

// The label's width in the page font, as the page measures it.
int LabelWidth(HWND window, const std::wstring& label, HFONT font = FontList::Process().Get(kFontNormal)) {
  // The font is selected into the window's DC only for the measurement and the old one is put back
  // before the DC is released, so the window's own drawing is left with its own font.
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

std::wstring WholeText(HWND window) {
  // One extra character is allocated because GetWindowTextW writes a terminating null; the resize
  // then cuts the string to the count it returns, which excludes that null.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void ClickControl(HWND page, int controlId) { test::ClickAt(test::CentreOf(GetDlgItem(page, controlId))); }

// Matches on both message and wparam, because the message page tells its answers apart by wparam:
// 1 for the left button, 2 for the right.
bool Received(const PageHost& host, UINT message, WPARAM wparam) {
  for (const auto& step : host.steps)
    if (step.message == message && step.wparam == wparam) return true;
  return false;
}

TEST(MessagePage, PlacesTheButtonsFromTheRightAndSendsTheAnswers) {
  PageHost host;
  CMessageDlg page;
  ASSERT_TRUE(host.Open(page));
  MessagePageContent content;
  content.title = LoadText(IDS_DECLINE_QUESTION);
  content.text = LoadText(IDS_DECLINE_CONFIRM_TEXT);
  content.leftLabel = LoadText(IDS_BACK);
  content.rightLabel = LoadText(IDS_CLOSE);
  content.leftColours = kAccentScheme;
  page.SetContent(content);
  page.Refresh();
  Pump(300ms);
  test::SaveScreenshot(L"message_page_two_buttons");

  // The layout expected below: the right button ends at 540, each button is its label width plus
  // 50 wide, the left one ends 10 pixels before the right, and both span 415 to 450.
  const RECT left = RectInPage(page.hwnd(), IDC_LEFT_BUTTON);
  const RECT right = RectInPage(page.hwnd(), IDC_RIGHT_BUTTON);
  const int w1 = LabelWidth(page.hwnd(), content.leftLabel);
  const int w2 = LabelWidth(page.hwnd(), content.rightLabel);
  EXPECT_EQ(right.right, 540);
  EXPECT_EQ(right.right - right.left, w2 + 50);
  EXPECT_EQ(left.right, right.left - 10);
  EXPECT_EQ(left.right - left.left, w1 + 50);
  EXPECT_EQ(left.top, 415);
  EXPECT_EQ(right.bottom, 450);
  // Focus starts on the right button, which is also what Return presses further down.
  EXPECT_EQ(GetFocus(), GetDlgItem(page.hwnd(), IDC_RIGHT_BUTTON));

  ClickControl(page.hwnd(), IDC_RIGHT_BUTTON);
  // A mouse click on the right button must come back as answer 2.
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepMessageAnswered, 2); }));
  // The left answer by keyboard alone: Tab from the right button, then Space.
  host.steps.clear();
  // Focus is set explicitly so the Shift+Tab below starts from the right button wherever the click
  // left it.
  SetFocus(GetDlgItem(page.hwnd(), IDC_RIGHT_BUTTON));
  // Shift+Tab moves focus backwards, from the right button to the left one.
  test::PressKeyWith(VK_SHIFT, VK_TAB);
  Pump();
  EXPECT_EQ(GetFocus(), GetDlgItem(page.hwnd(), IDC_LEFT_BUTTON));
  test::PressKey(VK_SPACE);
  // Space on the focused left button must come back as answer 1.
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepMessageAnswered, 1); }));

  // A content without a left label shows the right button alone, still ending at 540.
  content.leftLabel.clear();
  content.title.clear();
  content.text = LoadText(IDS_CLOSE_QUESTION);
  content.rightLabel = LoadText(IDS_KEEP_OPEN);
  page.SetContent(content);
  page.Refresh();
  Pump(300ms);
  test::SaveScreenshot(L"message_page_one_button");
  // With an empty left label the left button is hidden, not just left blank.
  EXPECT_FALSE(Visible(page.hwnd(), IDC_LEFT_BUTTON));
  EXPECT_TRUE(Visible(page.hwnd(), IDC_RIGHT_BUTTON));
  EXPECT_EQ(RectInPage(page.hwnd(), IDC_RIGHT_BUTTON).right, 540);
  // Earlier answers are dropped so the wait below is satisfied only by the Return key.
  host.steps.clear();
  test::PressKey(VK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepMessageAnswered, 2); }));
}

TEST(MessagePage, ButtonPlacesForLabelWidths) {
  // Left label 30 and right label 60 wide: the right button is 60 + 50 = 110 wide, giving 430 to
  // 540; the left is 30 + 50 = 80 wide and ends 10 before it, giving 340 to 420.
  const MessageButtonPlaces places = PlaceMessageButtons(30, 60);
  EXPECT_EQ(places.right.left, 430);
  EXPECT_EQ(places.right.right, 540);
  EXPECT_EQ(places.left.left, 340);
  EXPECT_EQ(places.left.right, 420);
}

TEST(TermsPage, NewVersionBarIsFullFromSevenMillionBytes) {
  // The bar is the byte count as a whole percent of 7,000,000, truncated and capped: 3,500,000
  // gives 50, 6,999,999 gives 99 rather than 100, and 14,000,000 stays at 100.
  EXPECT_EQ(NewVersionProgress(0), 0);
  EXPECT_EQ(NewVersionProgress(3500000), 50);
  EXPECT_EQ(NewVersionProgress(6999999), 99);
  EXPECT_EQ(NewVersionProgress(7000000), 100);
  EXPECT_EQ(NewVersionProgress(14000000), 100);
}

// Without a version marker (nothing listens on the port) the box never appears: Accept goes
// straight on, and Decline asks first.
TEST(TermsPage, WithoutANewVersionAcceptGoesOnAndDeclineAsks) {
  PageHost host;
  CEulaDlg page({test::BinFolder() + L"\\wizard_pages_test.exe", test::CurrentDirectory(),
                 L"http://127.0.0.1:9/special/qws-beta-be/"});
  ASSERT_TRUE(host.Open(page));
  // The check must be over before the box is tested, or its absence would prove nothing.
  ASSERT_TRUE(PumpUntil([&] { return !page.versionCheckRunning(); }, 30s));
  Pump(300ms);
  test::SaveScreenshot(L"terms_page");

  EXPECT_EQ(test::WindowText(page.hwnd()), LoadText(IDS_TERMS_OF_USE));
  const std::wstring terms = WholeText(GetDlgItem(page.hwnd(), IDC_TERMS_TEXT));
  EXPECT_GT(terms.size(), 20000u);
  // The terms text must begin with the product name and its own CR LF.
  EXPECT_EQ(terms.rfind(L"QUELLIX WEBSWEEP\r\n", 0), 0u);
  EXPECT_EQ(terms.find(L"\n\n"), std::wstring::npos) << "every line end is CR LF";
  EXPECT_FALSE(Visible(page.hwnd(), IDC_TERMS_NEW_VERSION));
  EXPECT_FALSE(page.newVersionAvailable());

  const RECT decline = RectInPage(page.hwnd(), IDC_TERMS_DECLINE);
  const RECT accept = RectInPage(page.hwnd(), IDC_TERMS_ACCEPT);
  EXPECT_EQ(decline.right, 540);
  EXPECT_EQ(accept.right, decline.left - 10);
  EXPECT_EQ(accept.top, 415);
  EXPECT_EQ(GetFocus(), GetDlgItem(page.hwnd(), IDC_TERMS_ACCEPT));

  // Ctrl+A in the text selects all of it.
  ClickControl(page.hwnd(), IDC_TERMS_TEXT);
  test::PressKeyWith(VK_CONTROL, 'A');
  Pump();
  // Start 1 and end 0 are values no full selection can have, so an EM_GETSEL that wrote nothing
  // fails both checks.
  DWORD start = 1, end = 0;
  SendMessageW(GetDlgItem(page.hwnd(), IDC_TERMS_TEXT), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // An end equal to the whole length means all of the text is selected.
  EXPECT_EQ(end, terms.size());

  ClickControl(page.hwnd(), IDC_TERMS_DECLINE);
  ASSERT_TRUE(PumpUntil([&] { return !host.steps.empty(); }));
  ASSERT_EQ(host.steps[0].message, kStepShowMessage);
  // The decline question travels to the host as a pointer in lparam.
  const auto* question = reinterpret_cast<const MessagePageContent*>(host.steps[0].lparam);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->title, LoadText(IDS_DECLINE_QUESTION));
  EXPECT_EQ(question->text, LoadText(IDS_DECLINE_CONFIRM_TEXT));
  EXPECT_EQ(question->leftLabel, LoadText(IDS_BACK));
  EXPECT_EQ(question->rightLabel, LoadText(IDS_CLOSE));
  EXPECT_EQ(question->leftColours, kAccentScheme);
  EXPECT_EQ(question->rightColours, kGreyScheme);

  // "Back" leaves the page as it was.
  SendMessageW(page.hwnd(), kStepMessageAnswered, 1, 0);
  // Earlier steps are dropped so the next wait sees only what Accept sends.
  host.steps.clear();
  // The page is refreshed after the answer so that Accept is tried on the page as it was before
  // Decline.
  page.Refresh();
  ClickControl(page.hwnd(), IDC_TERMS_ACCEPT);
  ASSERT_TRUE(PumpUntil([&] { return !host.steps.empty(); }));
  EXPECT_EQ(host.steps[0].message, kStepTermsAccepted);
}

// A newer version on a server that sends it in 64 KiB pieces, 50 ms apart: the box comes, and
// Accept with the box checked shows the bar and disables the buttons; the bar fills as the
// bytes arrive (full from 7,000,000 bytes on), and the end hides it and is passed on. Closing
// the page while a download runs ends the download at once.
TEST(TermsPage, ANewVersionFillsTheBarAndEndsWithThePage) {
  // A zero port means the paced server fixture is not running.
  const unsigned port = test::TestServerPort(L"paced_versions");
  ASSERT_NE(port, 0u) << "qws-server fixture missing";
  const std::wstring content = test::TestServerFolder(L"paced_versions") + L"\\content\\special";
  CreateDirectoryW(content.c_str(), nullptr);
  CreateDirectoryW((content + L"\\qws-beta-be").c_str(), nullptr);
  // The version marker that makes the page offer the newer version.
  test::WriteFileBytes(content + L"\\qws-beta-be\\ver.txt", "2.0.2.0\r\n");
  // 8,000,000 bytes starting with "MZ": more than the 7,000,000 at which the bar is full, so the
  // bar reaches 100 before the last byte arrives.
  const std::string program = "MZ" + std::string(8000000 - 2, 'p');
  test::WriteFileBytes(content + L"\\qws-beta-be\\slow.exe", program);
  const CEulaDlg::Setup setup{
      L"C:\\Q\\Slow.exe", L"",
      L"http://127.0.0.1:" + std::to_wstring(port) + L"/special/qws-beta-be/"};
  // Opens the page, waits for the box, checks it and accepts.
  const auto acceptNewVersion = [](PageHost& host, CEulaDlg& page) {
    ASSERT_TRUE(host.Open(page));
    ASSERT_TRUE(PumpUntil([&] { return page.newVersionAvailable(); }, 30s));
    EXPECT_TRUE(Visible(page.hwnd(), IDC_TERMS_NEW_VERSION));
    ClickControl(page.hwnd(), IDC_TERMS_NEW_VERSION);
    // The click is processed through the message loop, so the check state is polled until it reads
    // checked.
    ASSERT_TRUE(PumpUntil([&] {
      return SendDlgItemMessageW(page.hwnd(), IDC_TERMS_NEW_VERSION, BM_GETCHECK, 0, 0) ==
             BST_CHECKED;
    }));
    ClickControl(page.hwnd(), IDC_TERMS_ACCEPT);
    // A visible bar is taken as the sign that the download has begun.
    ASSERT_TRUE(PumpUntil([&] { return Visible(page.hwnd(), IDC_TERMS_PROGRESS); }));
  };

  test::TempFolder work;
  {
    CEulaDlg::Setup into = setup;
    into.workFolder = work.path();
    PageHost host;
    CEulaDlg page(into);
    acceptNewVersion(host, page);
    // A failed ASSERT inside the lambda only returns from the lambda, so the test has to check for
    // a fatal failure and stop on its own.
    if (HasFatalFailure()) return;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_TERMS_ACCEPT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_TERMS_DECLINE)));
    std::vector<int> bar;
    // Only changes of the bar value are recorded, so the sorted check proves that it never went
    // back and the any_of check proves that a middle value was shown.
    ASSERT_TRUE(PumpUntil(
        [&] {
          if (bar.empty() || bar.back() != page.progressShown())
            bar.push_back(page.progressShown());
          return !host.steps.empty();
        },
        60s));
    EXPECT_EQ(host.steps[0].message, kStepNewVersionDone);
    EXPECT_EQ(host.steps[0].wparam, 1u);
    EXPECT_EQ(host.steps[0].lparam, 0);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int value) {
      return value > 0 && value < 100;
    })) << "the bar never showed a part of the download";
    EXPECT_EQ(bar.back(), 100);
    EXPECT_FALSE(Visible(page.hwnd(), IDC_TERMS_PROGRESS));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_TERMS_ACCEPT)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_TERMS_DECLINE)));
    // After the download the new-version box stays disabled, so the same download cannot be
    // started a second time.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.hwnd(), IDC_TERMS_NEW_VERSION)));
    // The download is saved in the work folder under the program's name with "_upd" added before
    // ".exe": "Slow.exe" becomes "Slow_upd.exe".
    EXPECT_EQ(test::ReadFileBytes(work / L"Slow_upd.exe"), program);
  }

  test::TempFolder closed;
  // Both are held by unique_ptr so that the page can be destroyed in the middle of its download
  // and the time this takes can be measured.
  auto host = std::make_unique<PageHost>();
  CEulaDlg::Setup into = setup;
  into.workFolder = closed.path();
  auto page = std::make_unique<CEulaDlg>(into);
  acceptNewVersion(*host, *page);
  if (HasFatalFailure()) return;
  // Bytes must already have arrived, so that the page is destroyed while the download is really
  // running.
  ASSERT_TRUE(PumpUntil([&] { return page->progressShown() > 0; }, 30s));
  // The page alone: the end of a top-level window under Wine without a window manager can
  // itself take seconds.
  const auto start = std::chrono::steady_clock::now();
  DestroyWindow(page->hwnd());
  page.reset();
  // Two seconds is the limit for the page to end together with its download.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the download went on after the page";
  // No file is left under the final name after the interrupted download.
  EXPECT_FALSE(test::FileExists(closed / L"Slow_upd.exe"));
}

TEST(FinalPage, ShowsTheOfferWithTheTrialButtonFittedFromTheLeft) {
  PageHost host;
  CFinalDlg page;
  ASSERT_TRUE(host.Open(page));
  // The page is moved and sized first, so the layout is checked at a fixed place and size.
  SetWindowPos(page.hwnd(), nullptr, 1, 60, 598, 498, SWP_NOZORDER);
  Pump(300ms);
  test::SaveScreenshot(L"final_page");
  EXPECT_EQ(test::WindowText(page.hwnd()), LoadText(IDS_THANK_YOU_TITLE));
  const RECT trial = RectInPage(page.hwnd(), IDC_FINAL_TRIAL);
  EXPECT_EQ(trial.left, 59);
  EXPECT_EQ(trial.top, 293);
  EXPECT_EQ(trial.bottom, 328);
  // The trial button is its label width in the square-button font plus 30.
  EXPECT_EQ(trial.right - trial.left, LabelWidth(page.hwnd(), LoadText(IDS_FREE_TRIAL), SquareButtonFont()) + 30);
  EXPECT_EQ(GetFocus(), GetDlgItem(page.hwnd(), IDC_FINAL_TRIAL));
  EXPECT_EQ(test::WindowText(GetDlgItem(page.hwnd(), IDC_FINAL_OFFER_LIST)), LoadText(IDS_TRIAL_FEATURES));
}

}  // namespace
}  // namespace qws
