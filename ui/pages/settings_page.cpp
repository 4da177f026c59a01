/*
 * Builds the scan settings page: the unwanted-software radios, a collapsible advanced section of
 * five options with tooltip spots, the targets link, the proxy box, and a line about other
 * security products the detector finds. Refresh resets the options to their defaults and starts
 * the detector. Until the detector answers, a searching text is animated on a timer. The answer is
 * posted back to the page's thread; it either hides the line after a delay or turns the line into
 * a link that shows or hides a product list. The advanced section opens and closes one row per
 * timer tick, and opening it hides the product list, which returns when the section closes. Scan
 * needs a radio choice, then saves the proxy box, expands targetText_ and posts kMsgSettingsChosen
 * to the parent.
 */
#include "ui/pages/settings_page.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "targets/target_system_win.h"
#include "ui/dialogs/proxy_dialog.h"
#include "ui/font_list.h"
#include "ui/gdi.h"
#include "ui/pages/settings_page_logic.h"

namespace qws {

namespace {

constexpr COLORREF kLinkColour = 0xD29A2A;
constexpr COLORREF kProductsColour = 0x666666;
constexpr int kLeft = 59;
constexpr int kRight = 540;
constexpr int kRowHeight = 19;
// Each tooltip spot is centred in its row, (19-16)/2 = 1 pixel below the row top, and sits kTipGap
// to the right of its fitted check box.
constexpr int kTipSize = 16;
constexpr int kTipGap = 7;
// One row of the advanced section changes per animation tick, the searching dots advance every
// half second, and an empty detection result is hidden after two seconds.
constexpr UINT kAnimationTickMs = 5;
constexpr UINT kSearchingTickMs = 500;
constexpr UINT kHideProductsDelayMs = 2000;

// Where the products line and separator 2 stand with the advanced section closed and open.
constexpr RECT kSeparator2Collapsed = {kLeft, 215, 599, 216};
constexpr RECT kSeparator2Expanded = {kLeft, 371, 599, 372};
constexpr RECT kProductsAtStart = {kLeft, 228, kRight, 259};
constexpr int kProductsCollapsedTop = 230;
constexpr int kProductsExpandedTop = 382;

// A row from kLeft that starts at top and is kRowHeight tall: RowAt(178) spans 178 to 197.
RECT RowAt(int top, int right = kRight) { return {kLeft, top, right, top + kRowHeight}; }

// Moves the rect so it starts at top and keeps its height: a rect from 228 to 259 moved to 382
// becomes 382 to 413.
RECT MovedTo(RECT rect, int top) {
  rect.bottom += top - rect.top;
  rect.top = top;
  return rect;
}

}  // namespace

// The page keeps references to the proxy settings and the detector, so both must outlive it.
CSettingsDlg::CSettingsDlg(ProxySettings& proxySettings, CDetectAVWrapper& detector)
    : CPageDlg(IDD_SETTINGS_PAGE), proxySettings_(proxySettings), detector_(detector) {
  alternateBackgroundId_ = IDR_SETTINGS_BACKGROUND_PNG;
  iconId_ = IDR_SETTINGS_ICON_PNG;
}

void CSettingsDlg::MoveControl(CTransparentObject& control, const RECT& rect) {
  control.Move(rect);
  control.SetTakeBackground();
}

bool CSettingsDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  SetTitle(LoadText(IDS_SCAN_SETTINGS_TITLE));
  targetTexts_ = LoadTargetTexts();
  PlaceControls();
  // The targets start from kDefaultTargets when the page is created. Refresh does not reset them,
  // so a change made with the chooser stays for later visits.
  targetText_ = ToWide(kDefaultTargets);
  RebuildTargetsLine();
  return true;
}

void CSettingsDlg::PlaceControls() {
  const auto fitted = [](CTransparentObject& control, const std::wstring& text) {
    control.SetTextFitted(text);
    control.SetTakeBackground();
  };

  unwantedText_.Attach(hwnd(), IDC_SETTINGS_UNWANTED_TEXT);
  // Room for a third line down to the radios: where "Segoe UI" is substituted by a wider face the
  // text needs it, and is cut off without it.
  unwantedText_.Move({kLeft, 52, kRight, 100});
  unwantedText_.SetText(LoadText(IDS_UNWANTED_TIP));

  // Each radio's id picks both its own text and its partner, which is the other radio.
  const std::array<std::pair<CCheckBox*, int>, 2> radios = {
      {{&unwantedOn_, IDC_SETTINGS_UNWANTED_ON}, {&unwantedOff_, IDC_SETTINGS_UNWANTED_OFF}}};
  int top = 101;
  for (const auto& [radio, id] : radios) {
    radio->Attach(hwnd(), id);
    radio->Move(RowAt(top));
    radio->SetImages(IDR_RADIO_STRIP_PNG);
    radio->SetRadio(true);
    radio->SetPartner(id == IDC_SETTINGS_UNWANTED_ON ? IDC_SETTINGS_UNWANTED_OFF : IDC_SETTINGS_UNWANTED_ON);
    fitted(*radio, LoadText(id == IDC_SETTINGS_UNWANTED_ON ? IDS_DETECT_UNWANTED_ON : IDS_DETECT_UNWANTED_OFF));
    // The radios stand 20 pixels apart, at 101 and 121.
    top += 20;
  }

  separator1_.Create(hwnd(), IDC_SETTINGS_SEPARATOR1, {kLeft, 161, 599, 162});
  separator1_.SetImage(IDR_SEPARATOR_PNG);
  triangle_.Create(hwnd(), IDC_SETTINGS_TRIANGLE, {46, 178, 57, 197});
  triangle_.SetColour(kLinkColour);
  advanced_.Attach(hwnd(), IDC_SETTINGS_ADVANCED);
  advanced_.Move(RowAt(178));
  advanced_.SetTextColour(kLinkColour);
  fitted(advanced_, LoadText(IDS_ADVANCED_SETTINGS));

  struct Option {
    CCheckBox* box;
    int id;
    int top;
    unsigned text;
    CToolTipSpot* tip;
    int tipId;
    unsigned tipText;
  };
  // Each option's tip is placed after the option's box has been fitted to its text, so the tip
  // follows the width of the label.
  const Option options[] = {
      {&unsafe_, IDC_SETTINGS_UNSAFE, 205, IDS_DETECT_UNSAFE, &unsafeTip_, IDC_SETTINGS_UNSAFE_TIP, IDS_UNSAFE_TIP},
      {&suspicious_, IDC_SETTINGS_SUSPICIOUS, 225, IDS_DETECT_SUSPICIOUS, &suspiciousTip_, IDC_SETTINGS_SUSPICIOUS_TIP, IDS_SUSPICIOUS_TIP},
      {&archives_, IDC_SETTINGS_ARCHIVES, 246, IDS_SCAN_ARCHIVES, &archivesTip_, IDC_SETTINGS_ARCHIVES_TIP, IDS_ARCHIVES_TIP},
      {&antiStealth_, IDC_SETTINGS_ANTISTEALTH, 267, IDS_ANTI_STEALTH, &antiStealthTip_, IDC_SETTINGS_ANTISTEALTH_TIP, IDS_ANTI_STEALTH_TIP},
      {&clean_, IDC_SETTINGS_CLEAN, 288, IDS_CLEAN_AUTOMATICALLY, &cleanTip_, IDC_SETTINGS_CLEAN_TIP, IDS_CLEAN_TIP},
  };
  for (const Option& option : options) {
    option.box->Attach(hwnd(), option.id);
    option.box->Move(RowAt(option.top));
    option.box->SetImages(IDR_CHECK_BOX_STRIP_PNG);
    fitted(*option.box, LoadText(option.text));
    const RECT box = option.box->RectInParent();
    option.tip->Attach(hwnd(), option.tipId);
    // For example, a box whose right edge is 200 in the row at 205 gets its tip from 207 to 223
    // across and from 206 to 222 down.
    option.tip->Move({box.right + kTipGap, box.top + (kRowHeight - kTipSize) / 2, box.right + kTipGap + kTipSize,
                      box.top + (kRowHeight - kTipSize) / 2 + kTipSize});
    option.tip->SetText(LoadText(option.tipText));
  }

  targets_.Attach(hwnd(), IDC_SETTINGS_TARGETS);
  targets_.Move({kLeft, 316, kRight, 335});
  proxy_.Attach(hwnd(), IDC_SETTINGS_PROXY);
  proxy_.Move(RowAt(337));
  proxy_.SetImages(IDR_CHECK_BOX_STRIP_PNG);
  fitted(proxy_, LoadText(IDS_USE_CUSTOM_PROXY));
  configure_.Attach(hwnd(), IDC_SETTINGS_CONFIGURE);
  // The Configure link starts 10 pixels right of the fitted proxy box, so its position follows
  // that label's width.
  configure_.Move({proxy_.RectInParent().right + 10, 337, kRight, 337 + kRowHeight});
  configure_.SetTextColour(kLinkColour);
  configure_.SetText(LoadText(IDS_CONFIGURE));

  separator2_.Create(hwnd(), IDC_SETTINGS_SEPARATOR2, kSeparator2Collapsed);
  separator2_.SetImage(IDR_SEPARATOR_PNG);
  products_.Attach(hwnd(), IDC_SETTINGS_PRODUCTS);
  products_.Move(kProductsAtStart);
  products_.SetTextColour(kProductsColour);
  products_.SetText(LoadText(IDS_SEARCHING_PRODUCTS));

  HWND list = productsList();
  // The product list fills 264 to 410 under the products line and is moved without a repaint; it
  // stays hidden until SetListShown shows it.
  MoveWindow(list, kLeft, 264, kRight - kLeft, 410 - 264, FALSE);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  RECT client{};
  GetClientRect(list, &client);
  // These starting widths depend on the list's client width and the system scroll-bar width;
  // FillProductsList fits them again to the real rows.
  const ProductColumns columns = StartingProductColumns(client.right, GetSystemMetrics(SM_CXVSCROLL), 0);
  const std::pair<unsigned, int> headers[] = {{IDS_VENDOR, columns.vendor}, {IDS_PRODUCT, columns.product}};
  // Inserts the vendor column at index 0 and the product column as subitem 1. pszText points into
  // header, which stays alive through the insert call.
  for (int index = 0; index < 2; ++index) {
    std::wstring header = LoadText(headers[index].first);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = header.data();
    column.cx = headers[index].second;
    column.iSubItem = index;
    ListView_InsertColumn(list, index, &column);
  }

  scan_.Attach(hwnd(), IDC_SETTINGS_SCAN);
  scan_.Move({465, 415, kRight, 450});
  scan_.SetText(LoadText(IDS_SCAN));
  scan_.Fit(true);
  scan_.SetTakeBackground();
}

void CSettingsDlg::Refresh() {
  // The options return to their defaults each time the page is shown: suspicious, archives and
  // Anti-Stealth on, unsafe and clean off. The radios are not reset, so a choice already made
  // stays.
  unsafe_.SetCheck(false);
  suspicious_.SetCheck(true);
  archives_.SetCheck(true);
  antiStealth_.SetCheck(true);
  clean_.SetCheck(false);
  // The proxy box shows the setting as stored, reloaded on each visit.
  LoadProxySettings(proxySettings_);
  proxy_.SetCheck(proxySettings_.enabled);
  // Once the products are shown, the searching text would stay for good: no second answer
  // comes from a detection that has finished.
  if (!productsShown_) {
    // Restarts the dots, so the searching text begins again from none.
    dots_ = 0;
    SetTimer(kSearchingTimer, kSearchingTickMs);
  }
  // The detector calls back on its worker; the page hears of it on its own thread, if it still
  // exists then.
  detector_.Start([this, alive = std::weak_ptr<const bool>(alive_)] {
    uitask::PostWhileAlive(alive, [this] { OnDetectionFinished(); });
  });
  // The memory follows the Anti-Stealth box, which has just taken its default.
  RebuildTargetsLine();
  SetFocus(scan_.hwnd());
  Invalidate();
}

// The targets are targetText_ as it stands, which OnScan has already expanded before it notifies
// the parent.
ScanChoices CSettingsDlg::Choices() const {
  ScanChoices choices;
  choices.detectUnwanted = unwantedOn_.checked();
  choices.detectUnsafe = unsafe_.checked();
  choices.detectSuspicious = suspicious_.checked();
  choices.scanArchives = archives_.checked();
  choices.antiStealth = antiStealth_.checked();
  choices.cleanAutomatically = clean_.checked();
  choices.targets = targetText_;
  return choices;
}

// Gives the targets as the scan would take them on this Windows system, and leaves targetText_
// unchanged.
std::wstring CSettingsDlg::TargetsForScan() const {
  return ToWide(qws::TargetsForScan(ToU16(targetText_), WindowsTargetSystem()));
}

bool CSettingsDlg::OnCommand(int controlId, int code) {
  // Every id listed is claimed, returning true, even for notification codes it does not act on;
  // other ids return false and go on to default handling.
  switch (controlId) {
    case IDC_SETTINGS_SCAN:
      if (code == BN_CLICKED) OnScan();
      return true;
    case IDC_SETTINGS_UNWANTED_ON:
    case IDC_SETTINGS_UNWANTED_OFF:
      if (code == BN_CLICKED) OnUnwantedChoice();
      return true;
    case IDC_SETTINGS_ADVANCED:
      if (code == BN_CLICKED) StartAnimation();
      return true;
    case IDC_SETTINGS_ANTISTEALTH:
      if (code == BN_CLICKED) RebuildTargetsLine();
      return true;
    case IDC_SETTINGS_TARGETS:
      if (code == kLinkActivated) ChangeTargets();
      return true;
    case IDC_SETTINGS_CONFIGURE:
      if (code == BN_CLICKED) ConfigureProxy();
      return true;
    case IDC_SETTINGS_PRODUCTS:
      if (code == kLinkActivated) ToggleList();
      return true;
    default:
      return false;
  }
}

void CSettingsDlg::OnScan() {
  if (!unwantedOn_.checked() && !unwantedOff_.checked()) {
    // The band behind the radios asks for the choice; nothing else happens.
    UseAlternateBackground(true);
    SetFocus(unwantedOn_.hwnd());
    return;
  }
  // The proxy box's state is saved only when a scan starts; Configure saves the other proxy
  // settings on its own.
  proxySettings_.enabled = proxy_.checked();
  SaveProxySettings(proxySettings_);
  // targetText_ is expanded in place before the parent is notified, so Choices reports the
  // expanded form.
  targetText_ = ToWide(ExpandTargets(ToU16(targetText_), WindowsTargetSystem()));
  PostMessageW(GetParent(hwnd()), kMsgSettingsChosen, 0, 0);
}

void CSettingsDlg::OnUnwantedChoice() {
  // Only the first choice clears the alternate background that OnScan may have shown; later clicks
  // change nothing here.
  if (unwantedChoiceMade_) return;
  unwantedChoiceMade_ = true;
  UseAlternateBackground(false);
}

// Each click reverses the direction and restarts at step 1, even during an animation, so the rows
// run again the new way.
void CSettingsDlg::StartAnimation() {
  advancedExpanded_ = !advancedExpanded_;
  animationStep_ = 1;
  SetTimer(kAnimationTimer, kAnimationTickMs);
}

void CSettingsDlg::AnimationTick() {
  // A tick with no animation under way (step 0) only stops the timer.
  if (animationStep_ < 1 || animationStep_ > kAdvancedSteps) {
    KillTimer(kAnimationTimer);
    animationStep_ = 0;
    return;
  }
  // Each step maps to one row for ShowRow, in an order that depends on the direction; the triangle
  // is turned only when its turn changes.
  const int row = AdvancedRowOfStep(animationStep_, advancedExpanded_);
  const int turn = TriangleTurnOfRow(row);
  if (triangle_.turn() != turn) triangle_.SetTurn(turn);
  ShowRow(row, advancedExpanded_);
  if (++animationStep_ > kAdvancedSteps) {
    KillTimer(kAnimationTimer);
    animationStep_ = 0;
  }
}

// Row 0 is the section frame, rows 1 to 5 are the options with their tips from unsafe to clean, 6
// is the targets link and 7 the proxy box with Configure; any other row changes nothing.
void CSettingsDlg::ShowRow(int row, bool show) {
  const std::array<std::pair<CCheckBox*, CToolTipSpot*>, 5> options = {
      {{&unsafe_, &unsafeTip_}, {&suspicious_, &suspiciousTip_}, {&archives_, &archivesTip_},
       {&antiStealth_, &antiStealthTip_}, {&clean_, &cleanTip_}}};
  if (row == 0) {
    MoveSectionFrame(show);
  } else if (row <= 5) {
    options[static_cast<size_t>(row - 1)].first->Show(show);
    options[static_cast<size_t>(row - 1)].second->Show(show);
  } else if (row == 6) {
    targets_.Show(show);
  } else if (row == 7) {
    proxy_.Show(show);
    configure_.Show(show);
  }
}

// Opening moves separator 2 down to 371 and the products line to a top of 382; closing moves them
// back to 215 and 230, keeping the line's height.
void CSettingsDlg::MoveSectionFrame(bool expanding) {
  advanced_.SetTextFitted(LoadText(expanding ? IDS_HIDE_ADVANCED_SETTINGS : IDS_ADVANCED_SETTINGS));
  advanced_.SetTakeBackground();
  if (expanding) {
    // The open section takes the list's place; the list comes back when the section closes.
    expandedOverList_ = listShown_;
    if (listShown_) SetListShown(false);
    MoveControl(separator2_, kSeparator2Expanded);
    MoveControl(products_, MovedTo(products_.RectInParent(), kProductsExpandedTop));
  } else {
    // The flag is cleared before the list is shown again, so the list comes back only once for
    // each opening that hid it.
    if (expandedOverList_) {
      expandedOverList_ = false;
      SetListShown(true);
    }
    MoveControl(separator2_, kSeparator2Collapsed);
    MoveControl(products_, MovedTo(products_.RectInParent(), kProductsCollapsedTop));
  }
}

// The text is measured with the underlined link font selected into the targets control's DC, so it
// is fitted to the width that font produces; the memory part depends on Anti-Stealth and
// memoryRemoved_.
void CSettingsDlg::RebuildTargetsLine() {
  WindowDc dc(targets_.hwnd());
  SelectedObject font(dc.dc(), FontList::Process().Get(kFontUnderlined));
  const std::u16string text = TargetsDisplayText(ToU16(targetText_), antiStealth_.checked(), memoryRemoved_,
                                                 DeviceContextTextWidth(dc.dc()), targetTexts_);
  targets_.SetText(ToWide(text));
}

void CSettingsDlg::ChangeTargets() {
  // targetDialogOpen_ blocks a second chooser while one is open; with no chooser set, nothing
  // happens.
  if (targetDialogOpen_ || !chooser_) return;
  targetDialogOpen_ = true;
  const std::wstring before = targetText_;
  // The chooser gets the expanded targets and the Anti-Stealth state; a cancel (nullopt) leaves
  // both the targets and memoryRemoved_ unchanged.
  const std::optional<std::wstring> chosen =
      chooser_(hwnd(), ToWide(ExpandTargets(ToU16(targetText_), WindowsTargetSystem())), antiStealth_.checked());
  targetDialogOpen_ = false;
  if (!chosen) return;
  // memoryRemoved_ is worked out again from the text before and after the change, starting from
  // its previous value.
  memoryRemoved_ = MemoryRemovedAfterChange(ToU16(before), ToU16(*chosen), memoryRemoved_);
  targetText_ = *chosen;
  RebuildTargetsLine();
}

// The settings are reloaded first, so the dialog shows what is stored, and they are saved only
// when the dialog returns true.
void CSettingsDlg::ConfigureProxy() {
  LoadProxySettings(proxySettings_);
  if (ShowProxyDialog(proxySettings_, hwnd())) SaveProxySettings(proxySettings_);
}

// Shows the text with the current number of dots, then advances the count for the next tick.
void CSettingsDlg::ShowSearchingText() {
  products_.SetText(ToWide(SearchingText(ToU16(LoadText(IDS_SEARCHING_PRODUCTS)), dots_)));
  dots_ = NextDots(dots_);
}

// Runs on the page's thread through the post. It stops the searching timer and sets
// productsShown_, so a later Refresh does not restart the dots. A failed GetResultList counts as
// empty; the line and separator 2 then disappear after kHideProductsDelayMs.
void CSettingsDlg::OnDetectionFinished() {
  KillTimer(kSearchingTimer);
  productsShown_ = true;
  std::vector<std::wstring> found;
  if (!detector_.GetResultList(&found)) found.clear();
  if (found.empty()) {
    SetTimer(kHideProductsTimer, kHideProductsDelayMs);
    return;
  }
  productsFound_ = true;
  // "Another antivirus software was detected. ..." or "Another Quellix security product ..."
  productsMessage_ = LoadText(detector_.HasOtherProduct() ? IDS_OTHER_ANTIVIRUS_FOUND : IDS_OWN_PRODUCT_FOUND);
  products_.Show(false);
  UpdateProductsLink();
  products_.Show(true);
  std::vector<std::u16string> entries;
  for (const std::wstring& entry : found) entries.push_back(ToU16(entry));
  FillProductsList(entries);
}

// Rebuilds the list from scratch. The vendor column is made at least as wide as its header and the
// widest vendor name, and the first row is selected and focused when there is one.
void CSettingsDlg::FillProductsList(const std::vector<std::u16string>& entries) {
  HWND list = productsList();
  ListView_DeleteAllItems(list);
  const std::vector<ProductRow> rows = ProductRows(entries);
  int widestVendor = ListView_GetStringWidth(list, LoadText(IDS_VENDOR).c_str());
  for (size_t index = 0; index < rows.size(); ++index) {
    std::wstring vendor = ToWide(rows[index].vendor);
    std::wstring product = ToWide(rows[index].product);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(index);
    item.pszText = vendor.data();
    const int at = ListView_InsertItem(list, &item);
    ListView_SetItemText(list, at, 1, product.data());
    widestVendor = std::max(widestVendor, ListView_GetStringWidth(list, vendor.c_str()));
  }
  RECT client{};
  GetClientRect(list, &client);
  const ProductColumns columns =
      FittedProductColumns(client.right, GetSystemMetrics(SM_CXVSCROLL), rows.size(), widestVendor);
  ListView_SetColumnWidth(list, 0, columns.vendor);
  ListView_SetColumnWidth(list, 1, columns.product);
  if (!rows.empty()) {
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

void CSettingsDlg::UpdateProductsLink() {
  // Until products are found, the line keeps the searching text and is left alone.
  if (!productsFound_) return;
  // "Hide list" while the list is shown, "Show list" otherwise.
  const std::wstring link = LoadText(listShown_ ? IDS_HIDE_LIST : IDS_SHOW_LIST);
  products_.SetText(ToWide(ProductsLineText(ToU16(productsMessage_), ToU16(link))));
}

void CSettingsDlg::SetListShown(bool shown) {
  listShown_ = shown;
  ShowWindow(productsList(), shown ? SW_SHOW : SW_HIDE);
  UpdateProductsLink();
}

// Showing the list collapses an open advanced section and clears expandedOverList_, so closing the
// section later does not bring the list back. Hiding the list reopens the section only when it was
// collapsed for the list and is still closed.
void CSettingsDlg::ToggleList() {
  const bool show = !listShown_;
  SetListShown(show);
  if (show && advancedExpanded_) {
    collapsedForList_ = true;
    expandedOverList_ = false;
    StartAnimation();
  } else if (!show && collapsedForList_ && !advancedExpanded_) {
    collapsedForList_ = false;
    StartAnimation();
  }
}

bool CSettingsDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case kAnimationTimer:
      AnimationTick();
      return true;
    case kSearchingTimer:
      ShowSearchingText();
      return true;
    case kHideProductsTimer:
      // This timer fires only once.
      KillTimer(kHideProductsTimer);
      products_.Show(false);
      separator2_.Show(false);
      return true;
    default:
      return false;
  }
}

void CSettingsDlg::OnDestroy() {
  // alive_ is reset first, so a detection answer posted later finds the page gone; then all three
  // timers are stopped.
  alive_.reset();
  for (UINT_PTR timer : {kAnimationTimer, kSearchingTimer, kHideProductsTimer}) KillTimer(timer);
}

void CSettingsDlg::FocusScanButton() {
  SetFocus(scan_.hwnd());
  // The button is invalidated with its background erased, so it repaints in full.
  InvalidateRect(scan_.hwnd(), nullptr, TRUE);
}

}  // namespace qws
