/*
 * A modal dialog that lists the objects a scan could not look into completely. The constructor
 * turns every object into three wide texts once; OnInitDialog sets the captions, hooks a tool tip
 * that rebuilds a row's text from those same cells, fills the list and selects the first row.
 * FitColumns then shares the list's width among the columns, and OnCommand closes the dialog.
 */
#include "ui/dialogs/incomplete_objects_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <numeric>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/text_token.h"
#include "base/u16.h"
#include "resources/resource_ids.h"
#include "ui/column_widths.h"
#include "ui/list_view.h"
#include "ui/row_tip_text.h"

namespace qws {

namespace {

constexpr int kColumnCount = 3;
constexpr int kObjectColumn = 0;
// Column 1, between these two, is the archive member.
constexpr int kReasonColumn = 2;

}  // namespace

// Rows keep the order of `objects`; the reason text comes from IncompleteReasonText for each
// object.
CIncompleteObjectsDialog::CIncompleteObjectsDialog(const std::vector<IncompleteObject>& objects)
    : CDialog(IDD_INCOMPLETE_OBJECTS) {
  for (const IncompleteObject& object : objects)
    rows_.push_back({ToWide(object.path), ToWide(object.member), ToWide(IncompleteReasonText(object))});
}

bool CIncompleteObjectsDialog::OnInitDialog() {
  SetWindowTextW(hwnd(), LoadText(IDS_NOT_FULLY_SCANNED_TITLE).c_str());
  SetDlgItemTextW(hwnd(), IDCANCEL, LoadText(IDS_CLOSE).c_str());
  // One '|'-separated text names all three columns; both the headers and the tool tips take their
  // names from it.
  columnNames_ = ToU16(LoadText(IDS_NOT_FULLY_SCANNED_COLUMNS));
  list_ = Item(IDC_INCOMPLETE_LIST);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
  tip_.Watch(list_, [this](int row) {
    // A row outside the list, such as -1 when the cursor is over no row, gets an empty tip.
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return std::wstring();
    const auto& cells = rows_[static_cast<size_t>(row)];
    return ToWide(RowToolTipText(columnNames_, {ToU16(cells[0]), ToU16(cells[1]), ToU16(cells[2])}));
  });
  FillList();
  SetFocus(list_);
  // Only when a row exists, so that keyboard users start on the first object.
  if (!rows_.empty()) ListView_SetItemState(list_, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  return false;  // the focus is set
}

void CIncompleteObjectsDialog::FillList() {
  for (int column = 0; column < kColumnCount; ++column)
    InsertListColumn(list_, column, ToWide(TextToken(columnNames_, static_cast<size_t>(column), u'|')), 100);
  for (size_t row = 0; row < rows_.size(); ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    // data() gives the non-const pointer the item struct's pszText needs.
    item.pszText = rows_[row][0].data();
    const int index = ListView_InsertItem(list_, &item);
    for (int column = 1; column < kColumnCount; ++column)
      ListView_SetItemText(list_, index, column, rows_[row][static_cast<size_t>(column)].data());
  }
  FitColumns();
}

// The columns share the list's width as the threat list's do. A reason is a few words and whole
// only when it is read whole, so it grows first; the path takes what is left, and its tool tip
// shows it whole when it is cut.
void CIncompleteObjectsDialog::FitColumns() {
  RECT client{};
  GetClientRect(list_, &client);
  int usable = client.right - client.left - 2;
  // When rows overflow a page, the vertical scroll bar will take part of the width.
  if (static_cast<int>(rows_.size()) > ListView_GetCountPerPage(list_)) usable -= GetSystemMetrics(SM_CXVSCROLL);
  // For each column, the width of its header or of its widest cell, whichever is larger.
  std::vector<int> widest(kColumnCount, 0);
  for (int column = 0; column < kColumnCount; ++column) {
    const std::wstring name = ToWide(TextToken(columnNames_, static_cast<size_t>(column), u'|'));
    widest[column] = ListView_GetStringWidth(list_, name.c_str());
    for (const auto& cells : rows_)
      widest[column] = std::max(widest[column], static_cast<int>(ListView_GetStringWidth(list_, cells[static_cast<size_t>(column)].c_str())));
  }
  std::vector<int> widths = ShareColumnWidths(usable, widest, kReasonColumn);
  // What sharing leaves over goes to the path: with usable 600 and widths summing to 520, the
  // object column gains 80. When the widths already exceed usable, max(0, …) means nothing is
  // taken away.
  widths[kObjectColumn] += std::max(0, usable - std::accumulate(widths.begin(), widths.end(), 0));
  for (int column = 0; column < kColumnCount; ++column) ListView_SetColumnWidth(list_, column, widths[column]);
}

bool CIncompleteObjectsDialog::OnCommand(int controlId, int /*code*/) {
  // Close, Enter (Close is the default button) and Esc all arrive as IDCANCEL.
  if (controlId != IDCANCEL && controlId != IDOK) return false;
  // IDOK also ends with IDCANCEL, so the caller sees one result however the dialog was closed.
  EndDialog(IDCANCEL);
  return true;
}

// Returns only after the dialog has closed.
void ShowIncompleteObjects(const std::vector<IncompleteObject>& objects, HWND owner) {
  CIncompleteObjectsDialog dialog(objects);
  dialog.DoModal(owner);
}

}  // namespace qws
