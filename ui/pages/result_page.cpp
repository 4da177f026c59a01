/*
 * Page showing the scan result: five label and value pairs, an optional failure sentence and "not
 * fully scanned" link, then links, a separator, two check boxes, two notices and up to three
 * buttons. The setters gather the figures into figures_, and Refresh turns them into look_ through
 * LookOfResult, which picks the icon, title, status, shown controls and each button's choice.
 * Controls below the values keep the places recorded at init in belowValues_, and
 * LayOutBelowValues shifts them down by whatever the failure text and link take.
 */
#include "ui/pages/result_page.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "resources/resource_ids.h"
#include "ui/control_maths.h"
#include "ui/dialogs/incomplete_objects_dialog.h"
#include "ui/gdi.h"
#include "ui/message_content.h"
#include "ui/pages/page_messages.h"

namespace qws {

namespace {

constexpr COLORREF kLinkColour = 0xD29A2A;
constexpr COLORREF kInfectedColour = 0x3A43E1;
constexpr COLORREF kPlainColour = 0;
// Pixel places of the label column, the value column and its right edge, and the gap between a
// label and its value.
constexpr int kLabelsLeft = 59, kValuesLeft = 165, kValuesRight = 540, kValueGap = 5;
// Below the values: the failure sentence and the "Not fully scanned" link when shown, then the
// links, the boxes and the notices.
constexpr int kBelowValuesTop = 152, kBelowValuesWidth = 481, kFailureTextGap = 4, kLinkHeight = 17;
// Index i pairs with buttons_[i] and look_.buttons[i]; index 0 is the rightmost, accent-coloured
// button.
constexpr int kButtonIds[3] = {IDC_RESULT_BUTTON1, IDC_RESULT_BUTTON2, IDC_RESULT_BUTTON3};

// Turns a position and size into a RECT; for example, At(59, 152, 481, 17) is {59, 152, 540, 169}.
RECT At(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

void SetUp(CStaticText& text, HWND page, int id, const RECT& place, const std::wstring& content) {
  text.Attach(page, id);
  text.Move(place);
  text.SetText(content);
}

}  // namespace

CResultDlg::CResultDlg() : CPageDlg(IDD_RESULT_PAGE) {
  backgroundId_ = IDR_PAGE_BACKGROUND_PNG;
  // The icon follows the state, so the page draws it itself.
  iconId_ = 0;
}

bool CResultDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  HWND page = hwnd();
  // Pair holds references to members, so pairs is usable only inside this call.
  struct Pair {
    CStaticText& label;
    CStaticText& value;
    int labelId, valueId, top, height;
    unsigned text;
  };
  const Pair pairs[] = {
      {filesLabel_, filesValue_, IDC_RESULT_FILES_LABEL, IDC_RESULT_FILES_VALUE, 51, 19, IDS_FILES_SCANNED_LABEL},
      {infectedLabel_, infectedValue_, IDC_RESULT_INFECTED_LABEL, IDC_RESULT_INFECTED_VALUE, 70, 19, IDS_INFECTED_FILES_LABEL},
      {cleanedLabel_, cleanedValue_, IDC_RESULT_CLEANED_LABEL, IDC_RESULT_CLEANED_VALUE, 89, 16, IDS_CLEANED_THREATS_LABEL},
      {timeLabel_, timeValue_, IDC_RESULT_TIME_LABEL, IDC_RESULT_TIME_VALUE, 106, 17, IDS_TOTAL_SCAN_TIME_LABEL},
      {statusLabel_, statusValue_, IDC_RESULT_STATUS_LABEL, IDC_RESULT_STATUS_VALUE, 124, 17, IDS_SCAN_STATUS_LABEL},
  };
  // The values start beyond the widest label: in a wider font than the page was drawn for the
  // labels would otherwise break onto a second line and run into the next pair.
  int labelsRight = kValuesLeft - kValueGap;
  for (const Pair& pair : pairs) {
    pair.label.Attach(page, pair.labelId);
    pair.label.Move(At(kLabelsLeft, pair.top, 101, pair.height));
    pair.label.SetTextFitted(LoadText(pair.text));
    // labelsRight starts at 160, so values never start left of 165, even when every label fits
    // narrower.
    labelsRight = std::max(labelsRight, static_cast<int>(pair.label.RectInParent().right));
  }
  for (const Pair& pair : pairs) {
    pair.value.Attach(page, pair.valueId);
    // Every value starts after the widest label, so a label fitted to end at 180 moves every value
    // to 185.
    pair.value.Move({labelsRight + kValueGap, pair.top, kValuesRight, pair.top + pair.height});
  }

  failureText_.Attach(page, IDC_RESULT_FAILURE_TEXT);
  failureText_.Move(At(kLabelsLeft, kBelowValuesTop, kBelowValuesWidth, kLinkHeight));
  notFullyScanned_.Attach(page, IDC_RESULT_NOT_FULLY_SCANNED);
  // Failure text and link start at the same place; LayOutBelowValues stacks them when both are
  // shown.
  notFullyScanned_.Move(At(kLabelsLeft, kBelowValuesTop, kBelowValuesWidth, kLinkHeight));
  notFullyScanned_.SetTextColour(kLinkColour);

  showList_.Attach(page, IDC_RESULT_SHOW_LIST);
  showList_.Move(At(59, 152, 481, 16));
  showList_.SetTextColour(kLinkColour);
  showList_.SetTextFitted(LoadText(IDS_SHOW_RESULT_LIST));
  quarantine_.Attach(page, IDC_RESULT_QUARANTINE);
  quarantine_.Move(At(59, 169, 481, 17));
  quarantine_.SetTextColour(kLinkColour);
  quarantine_.SetTextFitted(LoadText(IDS_MANAGE_QUARANTINE));
  separator_.Attach(page, IDC_RESULT_SEPARATOR);
  separator_.Move({59, 186, 599, 187});
  separator_.SetImage(IDR_SEPARATOR_PNG);

  uninstall_.Attach(page, IDC_RESULT_UNINSTALL);
  uninstall_.Move(At(59, 204, 481, 19));
  uninstall_.SetImages(IDR_CHECK_BOX_STRIP_PNG);
  uninstall_.SetTextFitted(LoadText(IDS_UNINSTALL_ON_CLOSE));
  removeQuarantine_.Attach(page, IDC_RESULT_REMOVE_QUARANTINE);
  removeQuarantine_.Move(At(59, 224, 481, 19));
  removeQuarantine_.SetImages(IDR_CHECK_BOX_STRIP_PNG);
  removeQuarantine_.SetTextFitted(LoadText(IDS_EMPTY_QUARANTINE_ON_CLOSE));
  SetUp(restartNotice_, page, IDC_RESULT_RESTART_NOTICE, {59, 244, 540, 290}, LoadText(IDS_RESTART_NOTICE));
  SetUp(browserNotice_, page, IDC_RESULT_BROWSER_NOTICE, {59, 300, 540, 350}, LoadText(IDS_REINSTALL_CHROME));

  // These are base places. LayOutBelowValues always offsets from them, not from where the controls
  // stand, so repeated Refresh calls do not add up shifts.
  for (CTransparentObject* below : std::initializer_list<CTransparentObject*>{
           &showList_, &quarantine_, &separator_, &uninstall_, &removeQuarantine_, &restartNotice_, &browserNotice_})
    belowValues_.emplace_back(below, below->RectInParent());

  for (int i = 0; i < 3; ++i) {
    buttons_[i].Attach(page, kButtonIds[i]);
    // Starting places from the right edge: 440-540, 330-430 and 220-320. ShowButtons then fits
    // each button to its label.
    buttons_[i].Move({440 - 110 * i, 415, 540 - 110 * i, 450});
    buttons_[i].SetColours(i == 0 ? kAccentScheme : kGreyScheme);
  }
  return true;
}

void CResultDlg::SetSummaryFlags(bool restartRequired, bool browserReinstallAdvised) {
  figures_.restartRequired = restartRequired;
  figures_.browserReinstallAdvised = browserReinstallAdvised;
}

void CResultDlg::SetQuarantineState(bool empty, bool holdsUnrestored) {
  figures_.quarantineEmpty = empty;
  figures_.quarantineHasUnrestored = holdsUnrestored;
}

void CResultDlg::Refresh() {
  // The look is computed again from figures_ on each call, so the setters must run before Refresh.
  look_ = LookOfResult(figures_);
  icon_ = LoadBlendImage(look_.iconId);
  SetTitle(LoadText(look_.titleId));
  SetTitleColour(look_.titleColour);
  ShowValues();
  showList_.Show(look_.showListShown);
  quarantine_.Show(look_.quarantineShown);
  uninstall_.Show(look_.uninstallShown);
  removeQuarantine_.Show(look_.removeQuarantineShown);
  restartNotice_.Show(look_.restartNoticeShown);
  browserNotice_.Show(look_.browserNoticeShown);
  failureText_.SetText(look_.failureTextId ? LoadText(look_.failureTextId) : L"");
  failureText_.Show(look_.failureTextId != 0);
  // Fitted to its count text even while hidden, because LayOutBelowValues reads its fitted width.
  notFullyScanned_.SetTextFitted(
      FormatCount(LoadText(IDS_NOT_FULLY_SCANNED_LINK), static_cast<unsigned>(figures_.notFullyScanned.size())));
  notFullyScanned_.Show(look_.notFullyScannedShown);
  // Runs after the texts are set and shown, since it measures the failure text and reads the
  // link's fitted size.
  LayOutBelowValues();
  ShowButtons();
  Invalidate();
  SetFocus(buttons_[0].hwnd());
}

void CResultDlg::ShowValues() {
  filesValue_.SetText(std::to_wstring(figures_.filesScanned));
  infectedValue_.SetText(std::to_wstring(figures_.infectedFiles));
  cleanedValue_.SetText(std::to_wstring(figures_.cleanedThreats));
  timeValue_.SetText(ToWide(ScanDurationText(figures_.scanDuration)));
  statusValue_.SetText(LoadText(look_.statusId));
  const COLORREF infectedColour = look_.infectedHighlighted ? kInfectedColour : kPlainColour;
  infectedLabel_.SetTextColour(infectedColour);
  infectedValue_.SetTextColour(infectedColour);
}

void CResultDlg::LayOutBelowValues() {
  int top = kBelowValuesTop;
  if (look_.failureTextId != 0) {
    // The failure sentence may wrap, so its height is measured for the full width, and the next
    // control starts 4 pixels below it.
    const int height = failureText_.HeightFor(kBelowValuesWidth);
    failureText_.Move(At(kLabelsLeft, top, kBelowValuesWidth, height));
    top += height + kFailureTextGap;
  }
  if (look_.notFullyScannedShown) {
    const RECT fitted = notFullyScanned_.RectInParent();
    notFullyScanned_.Move(At(kLabelsLeft, top, fitted.right - fitted.left, kLinkHeight));
    top += kLinkHeight;
  }
  // For example, a 34-pixel failure text plus the link give 152 + 34 + 4 + 17 = 207, a shift of
  // 55.
  const int shift = top - kBelowValuesTop;
  for (auto& [control, place] : belowValues_) {
    RECT moved = place;
    OffsetRect(&moved, 0, shift);
    const RECT now = control->RectInParent();
    // Only controls whose place changes are moved and told to take their background again, since
    // the page behind them differs at the new place.
    if (EqualRect(&moved, &now) == FALSE) {
      control->Move(moved);
      control->SetTakeBackground();
    }
  }
}

void CResultDlg::ShowButtons() {
  std::vector<int> widths;
  for (int i = 0; i < 3; ++i) {
    const ResultButtonLook& button = look_.buttons[i];
    buttons_[i].Show(button.shown);
    // Hidden buttons add no width, so widths lists only the shown buttons, rightmost first.
    if (!button.shown) continue;
    buttons_[i].SetText(LoadText(button.labelId));
    widths.push_back(buttons_[i].FittedWidth());
  }
  // The shown buttons from the right edge; hidden ones are always the last of the row.
  const std::vector<Span1D> spans = ButtonRowFromRight(widths, 540);
  for (size_t i = 0; i < spans.size(); ++i) {
    // Only the left and right edges come from the span; top and bottom stay as set at init.
    RECT rect = buttons_[i].RectInParent();
    rect.left = spans[i].left;
    rect.right = spans[i].right;
    buttons_[i].Move(rect);
  }
}

bool CResultDlg::OnCommand(int controlId, int code) {
  if (code != BN_CLICKED) return false;
  for (int i = 0; i < 3; ++i) {
    // A hidden button's id posts nothing, so only choices the current look offers can be sent.
    if (controlId == kButtonIds[i] && look_.buttons[i].shown) {
      PostStep(hwnd(), kStepResultChoice, static_cast<WPARAM>(look_.buttons[i].choice));
      return true;
    }
  }
  // Links post fixed choices that do not depend on the look.
  if (controlId == IDC_RESULT_SHOW_LIST) {
    PostStep(hwnd(), kStepResultChoice, kChoiceShowList);
    return true;
  }
  if (controlId == IDC_RESULT_QUARANTINE) {
    PostStep(hwnd(), kStepResultChoice, kChoiceQuarantine);
    return true;
  }
  if (controlId == IDC_RESULT_NOT_FULLY_SCANNED) {
    ShowIncompleteList();
    return true;
  }
  return false;
}

void CResultDlg::ShowIncompleteList() {
  // With no objects to list, no dialog opens.
  if (figures_.notFullyScanned.empty()) return;
  // Modal over the whole window, as the other dialogs of the wizard.
  ShowIncompleteObjects(figures_.notFullyScanned, GetAncestor(hwnd(), GA_ROOT));
}

void CResultDlg::OnDraw(HDC dc) {
  CPageDlg::OnDraw(dc);
  BlendBitmap(dc, icon_.get(), 19, 10);
}

}  // namespace qws
