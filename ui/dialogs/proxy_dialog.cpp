/*
 * Edits the proxy record the caller passes in: OnInitDialog fills the fields from it with the
 * confirmation row hidden, the first user edit of the password shows that row, and Accept writes
 * the record back only after CheckProxyDialog accepts the fields. FitLabels runs after filling and
 * again when the confirmation row appears, so the label column always fits the labels that are
 * visible. The filling_ flag separates the dialog's own writes from the user's edits.
 * ShowProxyDialog wraps the modal run and reports whether the record was replaced.
 */
#include "ui/dialogs/proxy_dialog.h"

#include <algorithm>
#include <array>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "net/proxy_dialog_checks.h"
#include "resources/resource_ids.h"
#include "ui/gdi.h"

namespace qws {

namespace {

constexpr wchar_t kMessageTitle[] = L"Quellix WebSweep";
// What the settings store reads back of a text value: a longer one would be written but lost.
constexpr WPARAM kMaxFieldChars = 259;

// The labels are measured and widened together as one column, so all of them get the same width.
constexpr std::array<int, 5> kLabels = {IDC_PROXY_ADDRESS_LABEL, IDC_PROXY_PORT_LABEL,
                                        IDC_PROXY_USERNAME_LABEL, IDC_PROXY_PASSWORD_LABEL,
                                        IDC_PROXY_CONFIRM_LABEL};
// Everything right of the labels, which moves with their width.
constexpr std::array<int, 7> kMovedWithLabels = {IDC_PROXY_ADDRESS, IDC_PROXY_PORT,
                                                 IDC_PROXY_USERNAME, IDC_PROXY_PASSWORD,
                                                 IDC_PROXY_CONFIRM, IDOK, IDCANCEL};

// GetWindowRect gives screen coordinates; mapping the rectangle as its two corner points puts it
// in the dialog's client coordinates, which MoveWindow expects for child windows.
RECT RectInDialog(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

CProxyDialog::CProxyDialog(ProxySettings& settings) : CDialog(IDD_PROXY_DIALOG), settings_(settings) {}

// filling_ stays set while the fields are written, so the EN_CHANGE caused by writing the stored
// password does not show the confirmation row. Only the address, port and user name fields get the
// length limit.
bool CProxyDialog::OnInitDialog() {
  filling_ = true;
  ShowWindow(Item(IDC_PROXY_CONFIRM_LABEL), SW_HIDE);
  ShowWindow(Item(IDC_PROXY_CONFIRM), SW_HIDE);
  SetDlgItemTextW(hwnd(), IDC_PROXY_CONFIRM, L"");
  SetWindowTextW(hwnd(), LoadText(IDS_PROXY_SETTINGS_TITLE).c_str());
  const std::pair<int, unsigned> texts[] = {
      {IDC_PROXY_ADDRESS_LABEL, IDS_PROXY_ADDRESS}, {IDC_PROXY_PORT_LABEL, IDS_PROXY_PORT}, {IDC_PROXY_USERNAME_LABEL, IDS_PROXY_USER_NAME},
      {IDC_PROXY_PASSWORD_LABEL, IDS_PROXY_PASSWORD}, {IDC_PROXY_CONFIRM_LABEL, IDS_PROXY_CONFIRM_PASSWORD}, {IDOK, IDS_OK}, {IDCANCEL, IDS_CANCEL}};
  for (const auto& [id, text] : texts) SetDlgItemTextW(hwnd(), id, LoadText(text).c_str());
  for (int id : {IDC_PROXY_ADDRESS, IDC_PROXY_PORT, IDC_PROXY_USERNAME})
    SendMessageW(Item(id), EM_LIMITTEXT, kMaxFieldChars, 0);
  const Proxy& proxy = settings_.proxy;
  SetDlgItemTextW(hwnd(), IDC_PROXY_ADDRESS, ToWide(proxy.host).c_str());
  SetDlgItemTextW(hwnd(), IDC_PROXY_PORT, ToWide(ProxyPortText(proxy.port)).c_str());
  SetDlgItemTextW(hwnd(), IDC_PROXY_USERNAME, ToWide(proxy.userName).c_str());
  SetDlgItemTextW(hwnd(), IDC_PROXY_PASSWORD, ToWide(proxy.password).c_str());
  filling_ = false;
  FitLabels();
  SetFocus(Item(IDC_PROXY_ADDRESS));
  return false;  // the focus is set
}

// A password change is passed on as unhandled after it has shown the confirmation row.
bool CProxyDialog::OnCommand(int controlId, int code) {
  switch (controlId) {
    case IDOK:
      Accept();
      return true;
    case IDCANCEL:
      EndDialog(IDCANCEL);
      return true;
    case IDC_PROXY_PASSWORD:
      if (code == EN_CHANGE && !filling_) ShowConfirmation();
      return false;
    default:
      return false;
  }
}

// This runs once per dialog. FitLabels runs again because the confirmation label's text only
// counts toward the needed width once the row is visible.
void CProxyDialog::ShowConfirmation() {
  if (confirmationShown_) return;
  confirmationShown_ = true;
  ShowWindow(Item(IDC_PROXY_CONFIRM_LABEL), SW_SHOW);
  ShowWindow(Item(IDC_PROXY_CONFIRM), SW_SHOW);
  FitLabels();
}

// present is the widest current label, hidden ones included; needed is the widest visible text
// plus 2 pixels. For example, with present 80 and needed 95, the difference is 15: every label
// becomes 95 wide, fields and buttons move 15 to the right, and the dialog grows by 15. A negative
// difference shrinks everything the same way. Moves use no repaint, and one full redraw follows at
// the end.
void CProxyDialog::FitLabels() {
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
  WindowDc dc(hwnd());
  int needed = 0;
  int present = 0;
  for (int id : kLabels) {
    HWND label = Item(id);
    const RECT place = RectInDialog(hwnd(), label);
    present = std::max(present, static_cast<int>(place.right - place.left));
    if (id == IDC_PROXY_CONFIRM_LABEL && !confirmationShown_) continue;
    const std::wstring text = FieldText(id);
    needed = std::max(needed, static_cast<int>(TextSize(dc.dc(), font, text.c_str(), static_cast<int>(text.size())).cx) + 2);
  }
  const int difference = needed - present;
  if (difference == 0) return;
  for (int id : kLabels) {
    const RECT place = RectInDialog(hwnd(), Item(id));
    MoveWindow(Item(id), place.left, place.top, needed, place.bottom - place.top, FALSE);
  }
  for (int id : kMovedWithLabels) {
    const RECT place = RectInDialog(hwnd(), Item(id));
    MoveWindow(Item(id), place.left + difference, place.top, place.right - place.left,
               place.bottom - place.top, FALSE);
  }
  RECT window{};
  GetWindowRect(hwnd(), &window);
  SetWindowPos(hwnd(), nullptr, 0, 0, window.right - window.left + difference, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// On rejection the dialog stays open and the record is untouched. The verdict chooses the message
// and whether both password fields are cleared, and it can move the focus to the field at fault.
// The port text that was checked is the one that is parsed into the record.
void CProxyDialog::Accept() {
  const std::wstring password = FieldText(IDC_PROXY_PASSWORD);
  const std::wstring port = FieldText(IDC_PROXY_PORT);
  const ProxyDialogVerdict verdict =
      CheckProxyDialog(confirmationShown_, ToU16(password), ToU16(FieldText(IDC_PROXY_CONFIRM)), ToU16(port));
  if (!verdict.accepted) {
    MessageBoxW(hwnd(), LoadText(verdict.message).c_str(), kMessageTitle, MB_OK | MB_ICONERROR);
    if (verdict.clearPasswords) {
      SetDlgItemTextW(hwnd(), IDC_PROXY_PASSWORD, L"");
      SetDlgItemTextW(hwnd(), IDC_PROXY_CONFIRM, L"");
    }
    if (verdict.focus == ProxyDialogVerdict::Focus::Password) FocusField(IDC_PROXY_PASSWORD);
    if (verdict.focus == ProxyDialogVerdict::Focus::Port) FocusField(IDC_PROXY_PORT);
    return;
  }
  settings_.proxy = {ToU16(FieldText(IDC_PROXY_ADDRESS)), ProxyPortOfText(ToU16(port)),
                     ToU16(FieldText(IDC_PROXY_USERNAME)), ToU16(password)};
  EndDialog(IDOK);
}

// The buffer holds one more character for the terminator and is then cut to the count actually
// copied, so an empty or failed read gives an empty string.
std::wstring CProxyDialog::FieldText(int controlId) const {
  HWND field = Item(controlId);
  const int length = GetWindowTextLengthW(field);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(field, text.data(), length + 1)));
  return text;
}

// With lParam TRUE, wParam is the control's handle; going through the dialog manager also updates
// the default button, unlike a plain SetFocus.
void CProxyDialog::FocusField(int controlId) {
  SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(controlId)), TRUE);
}

// The record changes only when the result is IDOK, because Accept writes it just before ending
// with IDOK.
bool ShowProxyDialog(ProxySettings& settings, HWND owner) {
  CProxyDialog dialog(settings);
  return dialog.DoModal(owner) == IDOK;
}

}  // namespace qws
