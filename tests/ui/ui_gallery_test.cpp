// Every control on a page with its real background, driven by real mouse and key input under
// Xvfb; what a user sees is sampled from the screen, what the page receives is recorded.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/support/win_test_support.h"
#include "tests/ui/gallery_ids.h"
#include "tests/ui/input_driver.h"
#include "ui/check_box.h"
#include "ui/check_image.h"
#include "ui/font_list.h"
#include "ui/image_controls.h"
#include "ui/message_content.h"
#include "ui/page_dlg.h"
#include "ui/persistent_selection_edit.h"
#include "ui/png_image.h"
#include "ui/simple_controls.h"
#include "ui/square_button.h"
#include "ui/static_text.h"

namespace qws {
namespace {

using namespace std::chrono_literals;
using test::Pump;
using test::PumpUntil;

// Sent by the image button to the page. OnUserMessage records it as the pair {0, message}, so
// tests look for Received(0, kImageButtonMessage). Offsets from WM_APP stay out of the system
// message range.
constexpr UINT kImageButtonMessage = WM_APP + 5;
constexpr UINT kSeparatorMessage = WM_APP + 6;

// Page that holds every control under test. OnInitDialog places and sets them up, and OnCommand
// and OnUserMessage append what the page receives to events, which the fixture's Received()
// searches.
class CGalleryPage : public CPageDlg {
 public:
  // The icon and alternate background ids are set here, before the page window exists.
  // UseAlternateBackground later switches to the second image.
  CGalleryPage() : CPageDlg(IDD_GALLERY_PAGE) {
    iconId_ = IDR_SETTINGS_ICON_PNG;
    alternateBackgroundId_ = IDR_SETTINGS_BACKGROUND_PNG;
  }

  // Kept in delivery order. A WM_COMMAND adds {control id, notification code} and the two gallery
  // messages add {0, message}. The fixture clears it in every SetUp.
  std::vector<std::pair<int, int>> events;  // control number and notification code, or message
  CStaticText text, ellipsis;
  CCheckBox check, checked, warning, disabled, radio1, radio2;
  CSquareButton accent, grey, greyDisabled;
  CButtonLink link;
  CProgressBar progress;
  CStaticBitmap separator, threatIcon, cleanIcon, termsIcon, updateIcon, scanIcon, quarantineIcon;
  CStaticTriangle right, down;
  CToolTipSpot tip;
  CHoverButton hoverButton, minimiseButton;
  CTransparentButton imageButton;
  CPersistentSelectionEdit edit;

 protected:
  // The base runs first, then each control is bound to its dialog item and given fixed client
  // coordinates. The pixel tests sample at offsets measured from these rectangles, so moving a
  // control means changing the offsets too.
  bool OnInitDialog() override {
    CPageDlg::OnInitDialog();
    SetTitle(L"Control gallery");
    // Attach binds the wrapper to the existing child with that id, and Move applies the RECT as
    // left, top, right, bottom. For example, the text below is 481 by 40 pixels.
    auto place = [&](CWnd& control, int id, RECT rect) {
      control.Attach(hwnd(), id);
      control.Move(rect);
    };
    place(text, IDC_G_TEXT, {59, 56, 540, 96});
    // The "\n" breaks the text onto a second line, which the 40-pixel height leaves room for. The
    // link tests find the link through linkRects() and hoveredLink().
    text.SetText(L"Plain, <B>bold</B>, <I>italic</I>, <H>highlighted</H> text\nand a <A>link to follow</A> on its second line.");
    place(ellipsis, IDC_G_ELLIPSIS, {59, 100, 300, 120});
    // Ellipsis is switched on before the path is set. The path is far longer than the 241-pixel
    // box can show.
    ellipsis.SetEllipsis(true);
    ellipsis.SetText(L"C:\\Users\\Someone\\AppData\\Local\\VeryLongFolderName\\file.exe");

    // The four boxes are stacked 22 pixels apart from y 130, each 19 high, giving rows at 130,
    // 152, 174 and 196. The radios below reuse the first two rows.
    const std::pair<CCheckBox*, int> boxes[] = {{&check, IDC_G_CHECK}, {&checked, IDC_G_CHECKED},
                                                {&warning, IDC_G_WARNING}, {&disabled, IDC_G_DISABLED}};
    int y = 130;
    for (const auto& [box, id] : boxes) {
      place(*box, id, {59, y, 300, y + 19});
      box->SetImages(IDR_CHECK_BOX_STRIP_PNG);
      y += 22;
    }
    check.SetTextFitted(L"Scan archives");
    checked.SetTextFitted(L"Enable Anti-Stealth technology");
    // This box starts checked, while check starts empty. CheckBoxCellsFollowTheState expects an
    // empty glyph on check at the start of the run.
    checked.SetCheck(true);
    warning.SetTextFitted(L"Clean threats automatically");
    warning.SetWarning(true);
    disabled.SetTextFitted(L"Remove files from quarantine");
    // Checked so that CheckBoxCellsFollowTheState can find the grey box with a white mark.
    disabled.SetCheck(true);
    place(radio1, IDC_G_RADIO1, {360, 130, 540, 149});
    place(radio2, IDC_G_RADIO2, {360, 152, 540, 171});
    // Both radios use the radio strip instead of the check box strip.
    for (CCheckBox* radio : {&radio1, &radio2}) {
      radio->SetImages(IDR_RADIO_STRIP_PNG);
      radio->SetRadio(true);
    }
    // Each radio names the other by control id. RadioStaysSelectedAndClearsItsPartner expects that
    // selecting one clears the other.
    radio1.SetPartner(IDC_G_RADIO2);
    radio2.SetPartner(IDC_G_RADIO1);
    radio1.SetTextFitted(L"Enable detection");
    radio2.SetTextFitted(L"Disable detection");

    place(accent, IDC_G_ACCENT, {59, 230, 160, 265});
    accent.SetText(L"Accept");
    accent.SetImage(IDR_SHIELD_PNG);
    accent.Fit(false);
    place(grey, IDC_G_GREY, {200, 230, 300, 265});
    grey.SetText(L"Decline");
    grey.SetColours(kGreyScheme);
    // Fit runs after the text and colours are set. The square button test expects the client width
    // to equal FittedWidth(), not the 100 pixels placed here.
    grey.Fit(false);
    // Same scheme as grey. The test expects entry 3 of kGreyScheme at this button's corner.
    place(greyDisabled, IDC_G_GREY_DISABLED, {320, 230, 420, 265});
    greyDisabled.SetText(L"Disabled");
    greyDisabled.SetColours(kGreyScheme);
    greyDisabled.Fit(false);

    place(link, IDC_G_LINK, {440, 238, 540, 258});
    // Same colour value that the progress test expects for the filled part of the bar.
    link.SetTextColour(0xD29A2A);
    link.SetTextFitted(L"Show list");

    // 480 by 7 pixels. With position 40, ProgressBarFillsItsShare puts the boundary at 480 * 40 /
    // 100 = 192 and samples 3 pixels on each side of it.
    place(progress, IDC_G_PROGRESS, {59, 280, 539, 287});
    progress.SetPos(40);
    // A 540 by 1 strip. A click on it sends kSeparatorMessage to the page.
    place(separator, IDC_G_SEPARATOR, {59, 296, 599, 297});
    separator.SetImage(IDR_SEPARATOR_PNG);
    separator.SetMessage(kSeparatorMessage);

    place(right, IDC_G_TRIANGLE_RIGHT, {59, 306, 75, 322});
    place(down, IDC_G_TRIANGLE_DOWN, {80, 306, 96, 322});
    // Only down is turned; right keeps its default. The triangle test tells the two apart by the
    // pixels (7, 10) and (10, 7).
    down.SetTurn(100);
    place(tip, IDC_G_TIP, {110, 306, 126, 322});
    tip.SetText(L"Archives may also contain threats which do not pose a direct risk, however.");
    place(hoverButton, IDC_G_HOVER, {140, 306, 156, 325});
    hoverButton.SetImage(IDR_CLOSE_BUTTON_PNG);
    place(imageButton, IDC_G_IMAGE_BUTTON, {170, 300, 200, 330});
    // Two images, normal and hover. Clicks arrive as kImageButtonMessage instead of a command.
    imageButton.SetImages(IDR_HELP_BUTTON_PNG, IDR_HELP_BUTTON_HOVER_PNG);
    imageButton.SetMessage(kImageButtonMessage);
    place(threatIcon, IDC_G_THREAT_ICON, {220, 300, 250, 330});
    threatIcon.SetImage(IDR_THREAT_ICON_PNG);
    place(cleanIcon, IDC_G_CLEAN_ICON, {260, 300, 290, 330});
    cleanIcon.SetImage(IDR_CLEAN_ICON_PNG);
    place(termsIcon, IDC_G_TERMS_ICON, {300, 300, 330, 330});
    termsIcon.SetImage(IDR_TERMS_ICON_PNG);
    // Groups control, dialog id and image id so that one loop can place the three icons in a row.
    struct PageIcon {
      CStaticBitmap* control;
      int controlId, imageId;
    };
    const PageIcon pageIcons[] = {{&updateIcon, IDC_G_UPDATE_ICON, IDR_UPDATE_ICON_PNG},
                                  {&scanIcon, IDC_G_SCAN_ICON, IDR_SCAN_ICON_PNG},
                                  {&quarantineIcon, IDC_G_QUARANTINE_ICON, IDR_QUARANTINE_ICON_PNG}};
    // The icons are 30 by 30 at x 59, 99 and 139, all at y 405.
    int iconX = 59;
    for (const PageIcon& icon : pageIcons) {
      place(*icon.control, icon.controlId, {iconX, 405, iconX + 30, 435});
      icon.control->SetImage(icon.imageId);
      iconX += 40;
    }
    place(minimiseButton, IDC_G_MINIMISE, {340, 306, 366, 325});
    minimiseButton.SetImage(IDR_MINIMIZE_BUTTON_PNG);

    place(edit, IDC_G_EDIT, {59, 340, 540, 400});
    // The edit gets the first font in the process list, and the TRUE in lParam asks it to redraw.
    // SetUpTestSuite fills the list when it is empty, before the host is created.
    SendMessageW(edit.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(FontList::Process().Get(0)), TRUE);
    // The lines are separated by "\r\n". The selection test sets characters 3 to 9 within the
    // first line.
    edit.SetText(L"These terms of use apply to Quellix WebSweep.\r\nRead them to the end.\r\n"
                 L"Line three\r\nLine four\r\nLine five\r\nLine six");
    return true;
  }

  // The icon resources (program, operating memory, autostart) in both of their small sizes.
  void OnDraw(HDC dc) override {
    // The base paints the background first, so the icons land on top of it. Each icon is drawn at
    // 16 and then 32 pixels, with its bottom edge on y 330. x advances by size + 6: 380, 402, 440,
    // 462, 500, 522.
    CPageDlg::OnDraw(dc);
    int x = 380;
    for (int id : {IDI_APPLICATION_ICON, IDI_MEMORY_ICON, IDI_AUTOSTART_ICON}) {
      for (int size : {16, 32}) {
        ScopedIcon icon(static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)));
        // A missing icon is skipped, but x still advances, so the later icons keep their places.
        if (icon) DrawIconEx(dc, x, 330 - size, icon.get(), size, size, 0, nullptr, DI_NORMAL);
        x += size + 6;
      }
    }
  }

  // Records every command with its control id, including BN_CLICKED from buttons and
  // kLinkActivated from the text.
  bool OnCommand(int id, int code) override {
    events.push_back({id, code});
    return true;
  }

  // Only the two gallery messages are recorded and answered with 0. Every other message goes on to
  // the base.
  std::optional<LRESULT> OnUserMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == kImageButtonMessage || message == kSeparatorMessage) {
      events.push_back({0, static_cast<int>(message)});
      return 0;
    }
    return CPageDlg::OnUserMessage(message, wparam, lparam);
  }
};

// Topmost 600 by 452 frame. The page fills it with a 1-pixel margin, at 598 by 450, and the screen
// samples read pixels from this window.
class CGalleryHost : public CDialog {
 public:
  CGalleryHost() : CDialog(IDD_GALLERY_HOST) {}
  CGalleryPage page;

 protected:
  bool OnInitDialog() override {
    // SWP_NOACTIVATE keeps activation where it is. SetUpTestSuite brings the host to the
    // foreground itself.
    SetWindowPos(hwnd(), HWND_TOPMOST, 40, 40, 600, 452, SWP_NOACTIVATE);
    // The page is created as a child of the host, so it exists only after the host's own window
    // does.
    page.CreateModeless(hwnd());
    SetWindowPos(page.hwnd(), nullptr, 1, 1, 598, 450, SWP_NOZORDER);
    page.Show(true);
    return true;
  }
};

// One host serves every test in the suite, so control state carries over between tests. Tests that
// change shared state set it back, as with progress position 40 and the normal background.
class Gallery : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fonts are appended only when the process list is empty. TearDownTestSuite clears the list
    // again.
    if (FontList::Process().size() == 0) AppendMainWindowFonts();
    host_ = new CGalleryHost;
    host_->CreateModeless(nullptr);
    ShowWindow(host_->hwnd(), SW_SHOW);
    SetForegroundWindow(host_->hwnd());
    // Gives the new windows time to paint before the first test samples the screen.
    Pump(500ms);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
    FontList::Process().Clear();
  }
  void SetUp() override {
    // Stops the test when suite setup produced no window, instead of sampling an absent window.
    ASSERT_TRUE(host_ && host_->hwnd());
    // Park the pointer away from every control.
    test::MoveMouse(test::ScreenPoint(page().hwnd(), 580, 440));
    // Cleared after the pointer is parked, so anything produced by leaving a control is not
    // counted.
    page().events.clear();
  }
  static CGalleryPage& page() { return host_->page; }
  // Linear search for an exact {id, code} pair anywhere in events.
  static bool Received(int id, int code) {
    for (const auto& event : page().events)
      if (event == std::make_pair(id, code)) return true;
    return false;
  }
  static CGalleryHost* host_;
};

CGalleryHost* Gallery::host_ = nullptr;

TEST_F(Gallery, ShowsEveryControl) {
  Pump(300ms);
  test::SaveScreenshot(L"ui_gallery");
  // The page background shows under a transparent control: the text's top-left corner.
  const COLORREF underText = test::WindowPixel(page().text.hwnd(), 470, 38);
  EXPECT_TRUE(test::Near(underText, RGB(255, 255, 255), 12)) << std::hex << underText;
  // The title is drawn by the frame in its colour somewhere on its line.
  bool titleInk = false;
  // Scans a 140 by 20 area of the page. Both loops stop at the first pixel near the title colour.
  for (int x = 60; x < 200 && !titleInk; ++x)
    for (int y = 15; y < 35 && !titleInk; ++y)
      titleInk = test::Near(test::WindowPixel(page().hwnd(), x, y), 0x564E41, 40);
  EXPECT_TRUE(titleInk);
}

TEST_F(Gallery, LinkAnswersOnlyPressAndReleaseOnTheLink) {
  CStaticText& text = page().text;
  ASSERT_FALSE(text.linkRects().empty());
  // The centre of the first link rectangle is converted from text client coordinates to screen
  // coordinates.
  const RECT link = text.linkRects().front().first;
  const POINT onLink = test::ScreenPoint(text.hwnd(), (link.left + link.right) / 2, (link.top + link.bottom) / 2);

  test::MoveMouse(onLink);
  // -1 means no link is hovered.
  EXPECT_NE(text.hoveredLink(), -1);
  EXPECT_EQ(GetCapture(), text.hwnd()) << "the text follows the pointer over its link";
  test::MouseDown();
  test::MouseUp();
  EXPECT_TRUE(Received(IDC_G_TEXT, kLinkActivated));

  // Pressed on the link, released outside it: nothing.
  page().events.clear();
  test::MoveMouse(onLink);
  test::MouseDown();
  // The pointer leaves the link while the button is still held down.
  test::MoveMouse(test::ScreenPoint(text.hwnd(), 2, 2));
  test::MouseUp();
  EXPECT_FALSE(Received(IDC_G_TEXT, kLinkActivated));
  // Leaving the link clears the hover, even with the button held.
  EXPECT_EQ(text.hoveredLink(), -1);
  EXPECT_NE(GetCapture(), text.hwnd());

  // Pressed outside, released on the link: nothing either.
  test::MoveMouse(test::ScreenPoint(text.hwnd(), 2, 2));
  test::MouseDown();
  test::MoveMouse(onLink);
  test::MouseUp();
  EXPECT_FALSE(Received(IDC_G_TEXT, kLinkActivated));
  // Leaving the link gives the mouse back.
  test::MoveMouse(test::ScreenPoint(page().hwnd(), 580, 440));
  EXPECT_NE(GetCapture(), text.hwnd());
}

TEST_F(Gallery, KeyboardAloneReachesTheLinkAndTheButtons) {
  // The starting focus is the first check box. Both focus loops are bounded, so a broken tab order
  // ends at the ASSERT instead of spinning.
  SetFocus(page().check.hwnd());
  // Back to the text with Shift+Tab, then Enter: the link's code.
  for (int i = 0; i < 10 && GetFocus() != page().text.hwnd(); ++i) test::PressKeyWith(VK_SHIFT, VK_TAB);
  ASSERT_EQ(GetFocus(), page().text.hwnd());
  test::PressKey(VK_RETURN);
  EXPECT_TRUE(Received(IDC_G_TEXT, kLinkActivated));

  // Forward with Tab to the accent button and press it with Enter, the link with Space.
  for (int i = 0; i < 20 && GetFocus() != page().accent.hwnd(); ++i) test::PressKey(VK_TAB);
  ASSERT_EQ(GetFocus(), page().accent.hwnd());
  test::PressKey(VK_RETURN);
  EXPECT_TRUE(Received(IDC_G_ACCENT, BN_CLICKED));
  for (int i = 0; i < 20 && GetFocus() != page().link.hwnd(); ++i) test::PressKey(VK_TAB);
  // The tab order from the accent button must reach the link before any other control stops the
  // loop.
  ASSERT_EQ(GetFocus(), page().link.hwnd()) << "the disabled button is skipped";
  test::PressKey(VK_SPACE);
  EXPECT_TRUE(Received(IDC_G_LINK, BN_CLICKED));
  for (int i = 0; i < 20 && GetFocus() != page().imageButton.hwnd(); ++i) test::PressKey(VK_TAB);
  ASSERT_EQ(GetFocus(), page().imageButton.hwnd());
  test::PressKey(VK_RETURN);
  // Enter on the image button is delivered as the gallery message, not as a command.
  EXPECT_TRUE(Received(0, kImageButtonMessage));
}

// A pixel of the check box's 12 by 12 glyph.
COLORREF GlyphPixel(const CCheckBox& box, int x, int y) {
  RECT client{};
  GetClientRect(box.hwnd(), &client);
  return test::WindowPixel(box.hwnd(), 1 + x, (client.bottom - 12) / 2 + y);
}

enum class Look { Empty, Checked, Mixed, Other };

// What the glyph shows, read from three pixels: the box's fill in a corner clear of any mark,
// a pixel on the check mark's stroke and one on the mixed look's dash.
Look GlyphLook(const CCheckBox& box) {
  // The fill counts as accent when blue exceeds red by more than 60. A non-accent fill is Empty
  // only when it is near white.
  const COLORREF fill = GlyphPixel(box, 2, 9);
  const bool accent = GetBValue(fill) > GetRValue(fill) + 60;
  if (!accent) return test::Near(fill, RGB(255, 255, 255), 20) ? Look::Empty : Look::Other;
  // Exactly one of the mark pixel and the dash pixel must be white for Checked or Mixed. Both
  // white or neither white gives Other.
  const bool markShown = test::Near(GlyphPixel(box, 5, 7), RGB(255, 255, 255), 40);
  const bool dashShown = test::Near(GlyphPixel(box, 8, 6), RGB(255, 255, 255), 40);
  if (markShown && !dashShown) return Look::Checked;
  if (dashShown && !markShown) return Look::Mixed;
  return Look::Other;
}

TEST_F(Gallery, CheckBoxCellsFollowTheState) {
  CCheckBox& box = page().check;
  EXPECT_EQ(GlyphLook(box), Look::Empty);
  // (40, 9) is on the text, well right of the 12-pixel glyph, so the click does not depend on
  // hitting the glyph.
  test::ClickAt(test::ScreenPoint(box.hwnd(), 40, 9));
  EXPECT_TRUE(box.checked());
  EXPECT_TRUE(Received(IDC_G_CHECK, BN_CLICKED));
  // The pointer is moved off first so that the hover frame does not alter the pixels GlyphLook
  // reads.
  test::MoveMouse(test::ScreenPoint(page().hwnd(), 580, 440));
  EXPECT_EQ(GlyphLook(box), Look::Checked);
  EXPECT_EQ(SendMessageW(box.hwnd(), BM_GETCHECK, 0, 0), BST_CHECKED);
  // Space toggles it back (the box has the focus from the click).
  test::PressKey(VK_SPACE);
  EXPECT_FALSE(box.checked());
  EXPECT_EQ(GlyphLook(box), Look::Empty);

  // Hovered: the accent frame of cells 2 and 3.
  test::MoveMouse(test::ScreenPoint(box.hwnd(), 40, 9));
  // Top row of the glyph, read while the pointer rests on the box.
  const COLORREF hoverFrame = GlyphPixel(box, 6, 0);
  EXPECT_GT(GetBValue(hoverFrame), GetRValue(hoverFrame) + 60) << std::hex << hoverFrame;

  // The third look (some rows of a list checked) shows whether checked or not.
  CCheckBox& warning = page().warning;
  // warning had SetWarning(true) in OnInitDialog. Each state change is pumped for 100 ms so the
  // repaint lands before sampling. The box is left checked.
  for (bool state : {false, true}) {
    warning.SetCheck(state);
    Pump(100ms);
    EXPECT_EQ(GlyphLook(warning), Look::Mixed) << "checked " << state;
  }
  // Disabled and checked: the grey box of cell 7 with its white mark, and clicks do nothing.
  EXPECT_TRUE(test::Near(GlyphPixel(page().disabled, 2, 9), RGB(0xCB, 0xD2, 0xD6), 20));
  EXPECT_TRUE(test::Near(GlyphPixel(page().disabled, 5, 7), RGB(255, 255, 255), 40));
  // Clicking the disabled box must leave it checked.
  test::ClickAt(test::ScreenPoint(page().disabled.hwnd(), 40, 9));
  EXPECT_TRUE(page().disabled.checked());
}

TEST_F(Gallery, RadioStaysSelectedAndClearsItsPartner) {
  CCheckBox& first = page().radio1;
  CCheckBox& second = page().radio2;
  test::ClickAt(test::CentreOf(first.hwnd()));
  EXPECT_TRUE(first.checked());
  EXPECT_FALSE(second.checked());
  // A second click on the already selected radio must not clear it.
  test::ClickAt(test::CentreOf(first.hwnd()));
  EXPECT_TRUE(first.checked()) << "a selected radio stays selected";
  test::PressKey(VK_SPACE);
  EXPECT_TRUE(first.checked());
  test::ClickAt(test::CentreOf(second.hwnd()));
  EXPECT_TRUE(second.checked());
  EXPECT_EQ(SendMessageW(first.hwnd(), BM_GETCHECK, 0, 0), BST_UNCHECKED) << "the partner is cleared";
  EXPECT_TRUE(Received(IDC_G_RADIO2, BN_CLICKED));
}

TEST_F(Gallery, SquareButtonShiftsOnePixelWhilePressed) {
  CSquareButton& button = page().grey;
  // The test reads kGreyScheme entries as faces: 0 normal, 1 hover, 2 pressed, 3 on the disabled
  // button, 6 the right edge strip.
  const COLORREF normal = test::WindowPixel(button.hwnd(), 0, 0);
  EXPECT_TRUE(test::Near(normal, kGreyScheme[0], 3)) << std::hex << normal;
  test::MoveMouse(test::ScreenPoint(button.hwnd(), 20, 12));
  EXPECT_TRUE(test::Near(test::WindowPixel(button.hwnd(), 0, 0), kGreyScheme[1], 3)) << "hover face";
  // The button is held down and not released, so the pressed face can be sampled.
  test::MouseDown();
  // The face moved right and down: the background shows at (0, 0), the pressed face at (1, 1).
  EXPECT_TRUE(test::Near(test::WindowPixel(button.hwnd(), 0, 0), RGB(255, 255, 255), 12));
  EXPECT_TRUE(test::Near(test::WindowPixel(button.hwnd(), 1, 1), kGreyScheme[2], 3));
  RECT client{};
  GetClientRect(button.hwnd(), &client);
  EXPECT_TRUE(test::Near(test::WindowPixel(button.hwnd(), client.right - 1, client.bottom / 2), kGreyScheme[6], 3))
      << "the edge strip along the right";
  test::MouseUp();
  EXPECT_TRUE(Received(IDC_G_GREY, BN_CLICKED));
  // Fitted to its text: text width + 30.
  EXPECT_EQ(client.right, button.FittedWidth());
  EXPECT_TRUE(test::Near(test::WindowPixel(page().greyDisabled.hwnd(), 0, 0), kGreyScheme[3], 3));
}

TEST_F(Gallery, TrianglePointsRightAndDown) {
  auto filled = [](const CStaticTriangle& triangle, int x, int y) {
    // Same ink colour the title check looks for, with a wider tolerance.
    return test::Near(test::WindowPixel(triangle.hwnd(), x, y), 0x564E41, 30);
  };
  // 16 by 16: centre (8, 8).
  EXPECT_TRUE(filled(page().right, 7, 10));
  EXPECT_FALSE(filled(page().right, 10, 7));
  EXPECT_TRUE(filled(page().down, 10, 7));
  EXPECT_FALSE(filled(page().down, 7, 10));
}

TEST_F(Gallery, ProgressBarFillsItsShare) {
  HWND bar = page().progress.hwnd();
  // 480 * 40 / 100 = 192, so x 189 must be filled and x 195 empty, both on row 3 of the 7-pixel
  // bar.
  EXPECT_TRUE(test::Near(test::WindowPixel(bar, 480 * 40 / 100 - 3, 3), 0xD29A2A, 3));
  EXPECT_TRUE(test::Near(test::WindowPixel(bar, 480 * 40 / 100 + 3, 3), 0xDCDCDC, 3));
  // 250 lies beyond the bar's maximum, and x 478 must still be filled. Position 40 is restored for
  // the other tests.
  page().progress.SetPos(250);
  Pump(100ms);
  EXPECT_TRUE(test::Near(test::WindowPixel(bar, 478, 3), 0xD29A2A, 3)) << "beyond the maximum: full";
  page().progress.SetPos(40);
}

TEST_F(Gallery, ToolTipShowsOverTheSpotAndGoesAfterLeaving) {
  CToolTipSpot& spot = page().tip;
  // The pointer moves to the spot's centre and then to (9, 9), so the spot receives two mouse
  // moves inside it.
  test::MoveMouse(test::CentreOf(spot.hwnd()));
  test::MoveMouse(test::ScreenPoint(spot.hwnd(), 9, 9));
  // toolTip() is checked first because it may be null until the tip is made.
  ASSERT_TRUE(PumpUntil([&] { return spot.toolTip() && IsWindowVisible(spot.toolTip()); }));
  test::SaveScreenshot(L"ui_gallery_tool_tip");
  test::MoveMouse(test::ScreenPoint(page().hwnd(), 580, 440));
  // Up to 3 seconds for the tip to hide once the pointer has left.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(spot.toolTip()); }, 3s));
}

TEST_F(Gallery, ImagesPostTheirMessages) {
  // The image button and separator report through gallery messages. The hover button reports
  // BN_CLICKED with its id.
  test::ClickAt(test::CentreOf(page().imageButton.hwnd()));
  EXPECT_TRUE(Received(0, kImageButtonMessage));
  test::ClickAt(test::CentreOf(page().hoverButton.hwnd()));
  EXPECT_TRUE(Received(IDC_G_HOVER, BN_CLICKED));
  test::ClickAt(test::CentreOf(page().separator.hwnd()));
  EXPECT_TRUE(Received(0, kSeparatorMessage));
}

TEST_F(Gallery, TermsFieldKeepsItsSelectionAndSelectsAllOnCtrlA) {
  HWND edit = page().edit.hwnd();
  SetFocus(edit);
  // Selects characters 3 to 9, then tabs away and back within 30 presses. The selection must
  // survive the focus round trip.
  SendMessageW(edit, EM_SETSEL, 3, 9);
  test::PressKey(VK_TAB);
  ASSERT_NE(GetFocus(), edit);
  for (int i = 0; i < 30 && GetFocus() != edit; ++i) test::PressKey(VK_TAB);
  ASSERT_EQ(GetFocus(), edit);
  DWORD start = 0, end = 0;
  // EM_GETSEL writes the start and end into the two DWORDs it is given pointers to.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 9u);
  // Ctrl+A must select from 0 to the full text length.
  test::PressKeyWith(VK_CONTROL, 'A');
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(edit)));
}

TEST_F(Gallery, ControlsTakeTheNewBackgroundAfterTheSwitch) {
  // Between the radio's glyph and its text the page background shows: white, then the
  // highlighted band of the alternate background, then white again.
  HWND radio = page().radio1.hwnd();
  // Pixel (14, 1) of the radio lies between its glyph and its text, where the page background
  // shows through.
  EXPECT_TRUE(test::Near(test::WindowPixel(radio, 14, 1), RGB(255, 255, 255), 6));
  page().UseAlternateBackground(true);
  Pump(200ms);
  const COLORREF band = test::WindowPixel(radio, 14, 1);
  test::SaveScreenshot(L"ui_gallery_alternate_background");
  // The band colour is read first, and the normal background is switched back before the checks,
  // so later tests see the usual page.
  page().UseAlternateBackground(false);
  Pump(200ms);
  EXPECT_TRUE(test::Near(band, RGB(0xE6, 0xF3, 0xFB), 10)) << std::hex << band;
  EXPECT_TRUE(test::Near(test::WindowPixel(radio, 14, 1), RGB(255, 255, 255), 6));
}

// Check box pictures of the tree, in both drawing modes: the unchecked face is the window
// colour in the middle, a checked one has the mark there, a mixed one is filled.
TEST(MakeCheckImage, DrawsEveryStateInBothModes) {
  // Counts dark pixels, with channel sum below 3 * 160, in the 6 by 6 centre of the bitmap (x and
  // y 5 to 10). It reads bmBits as 4 bytes per pixel and uses bmWidthBytes as the row stride.
  auto centreInk = [](HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    int ink = 0;
    const auto* pixels = static_cast<const uint8_t*>(info.bmBits);
    for (int y = 5; y < 11; ++y)
      for (int x = 5; x < 11; ++x) {
        const uint8_t* p = pixels + y * info.bmWidthBytes + x * 4;
        if (p[0] + p[1] + p[2] < 3 * 160) ++ink;
      }
    return ink;
  };
  // Looks 0 to 3 give unchecked images and 4 + look gives the checked one. The checked image of
  // look 3 is exempt from the ink count.
  for (CheckDrawing mode : {CheckDrawing::Classic, CheckDrawing::VisualStyle}) {
    for (int look = 0; look < 4; ++look) {
      ScopedBitmap unchecked = MakeCheckImage(nullptr, look, {16, 16}, mode);
      ScopedBitmap checked = MakeCheckImage(nullptr, 4 + look, {16, 16}, mode);
      ASSERT_TRUE(unchecked && checked);
      EXPECT_EQ(BitmapSize(checked.get()).cx, 16);
      EXPECT_EQ(centreInk(unchecked.get()), 0) << "mode " << static_cast<int>(mode) << " look " << look;
      if (look != 3) {
        EXPECT_GT(centreInk(checked.get()), 3) << "mode " << static_cast<int>(mode) << " look " << look;
      }
    }
    // Index 12 must produce no bitmap in either mode.
    EXPECT_FALSE(MakeCheckImage(nullptr, 12, {16, 16}, mode));
  }
}

}  // namespace
}  // namespace qws
