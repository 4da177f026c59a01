/*
 * Lists one row per merged threat record of the summary, lets the user check rows, export the
 * list, and clean all or the checked rows. The list view holds no texts: each cell is asked for
 * through LVN_GETDISPINFOW and answered from items_, so rows and items_ must stay in step.
 * Cleaning runs on worker_ over a copy of the items; each step posts that copy back,
 * TakeCleaningStep swaps it in, and OnCleaningEnded re-enables the page. settingChecks_ marks
 * check changes made by the code itself.
 */
#include "ui/pages/threat_list_page.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <numeric>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/text_token.h"
#include "base/u16.h"
#include "engine/cml_line_scanner.h"
#include "report/threat_list_export.h"
#include "resources/resource_ids.h"
#include "ui/column_widths.h"
#include "ui/list_view.h"
#include "ui/message_content.h"
#include "ui/pages/page_messages.h"
#include "ui/row_tip_text.h"

namespace qws {

namespace {

constexpr COLORREF kThreatTitleColour = 0x3942E0;
constexpr COLORREF kLinkColour = 0xD29A2A;
constexpr int kColumnCount = 3;
// The values are both the list's column indexes and the token positions in the '|'-separated
// column names.
enum Column { kTargetColumn, kThreatNameColumn, kActionColumn };

constexpr RECT kListRect = {19, 55, 580, 360};
constexpr int kLinkRowTop = 367, kLinkRowHeight = 19;
constexpr int kLinksRight = 540, kLinkGap = 20;
constexpr RECT kCleanAllRect = {440, 415, 540, 450};

std::u16string ColumnNames() { return ToU16(LoadText(IDS_THREAT_LIST_COLUMNS)); }
// Column 0 is the target, 1 the threat name; any other index yields the action.
std::u16string CellOf(const ThreatListItem& item, int column) {
  switch (column) {
    case kTargetColumn: return item.target;
    case kThreatNameColumn: return item.threatName;
    default: return item.action;
  }
}

}  // namespace

CThreatListDlg::CThreatListDlg() : CPageDlg(IDD_THREAT_LIST_PAGE) {
  backgroundId_ = IDR_PAGE_BACKGROUND_PNG;
  iconId_ = IDR_THREAT_ICON_PNG;
}

CThreatListDlg::~CThreatListDlg() { ReleaseWorker(); }

bool CThreatListDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  SetTitle(LoadText(IDS_THREAT_LIST_TITLE));
  SetTitleColour(kThreatTitleColour);

  list_ = Item(IDC_THREATS_LIST);
  SetWindowPos(list_, nullptr, kListRect.left, kListRect.top, kListRect.right - kListRect.left,
               kListRect.bottom - kListRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Check boxes give each row the state RowChecked reads.
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  tip_.Watch(list_, [this](int row) { return RowToolTip(row); });

  // Fitted to their texts, so that the box does not lie under the two links beside it.
  selectAll_.Attach(hwnd(), IDC_THREATS_SELECT_ALL);
  selectAll_.Move({27, kLinkRowTop, 540, kLinkRowTop + kLinkRowHeight});
  selectAll_.SetImages(IDR_CHECK_BOX_STRIP_PNG);
  selectAll_.SetTextFitted(LoadText(IDS_SELECT_ALL));
  copy_.Attach(hwnd(), IDC_THREATS_COPY);
  copy_.Move({370, kLinkRowTop, 460, kLinkRowTop + kLinkRowHeight});
  copy_.SetTextColour(kLinkColour);
  copy_.SetTextFitted(LoadText(IDS_COPY_TO_CLIPBOARD));
  save_.Attach(hwnd(), IDC_THREATS_SAVE);
  save_.Move({480, kLinkRowTop, 540, kLinkRowTop + kLinkRowHeight});
  save_.SetTextColour(kLinkColour);
  save_.SetTextFitted(LoadText(IDS_SAVE_TO_TEXT_FILE));
  // The two texts are wider than their places in most fonts: they are lined up from the right
  // edge, so that they neither overlap nor leave the page.
  const int saveWidth = save_.RectInParent().right - save_.RectInParent().left;
  const int copyWidth = copy_.RectInParent().right - copy_.RectInParent().left;
  // Example: with a save link 120 wide and a copy link 130 wide, save spans 420 to 540 and copy
  // spans 270 to 400, leaving the 20-pixel gap.
  save_.Move({kLinksRight - saveWidth, kLinkRowTop, kLinksRight, kLinkRowTop + kLinkRowHeight});
  copy_.Move({kLinksRight - saveWidth - kLinkGap - copyWidth, kLinkRowTop, kLinksRight - saveWidth - kLinkGap,
              kLinkRowTop + kLinkRowHeight});

  cleanAll_.Attach(hwnd(), IDC_THREATS_CLEAN_ALL);
  cleanAll_.Move(kCleanAllRect);
  cleanAll_.SetText(LoadText(IDS_CLEAN_ALL));
  cleanAll_.SetColours(kAccentScheme);
  cleanAll_.Fit(true);
  // Each button is first placed from the fitted rectangle of its right-hand neighbour, ending 20
  // pixels left of Clean all (Do not clean 40 left of Clean selected), before its own fitting.
  const RECT all = cleanAll_.RectInParent();
  cleanSelected_.Attach(hwnd(), IDC_THREATS_CLEAN_SELECTED);
  cleanSelected_.Move({all.left - 120, all.top, all.left - 20, all.bottom});
  cleanSelected_.SetText(LoadText(IDS_CLEAN_SELECTED));
  cleanSelected_.SetColours(kGreyScheme);
  cleanSelected_.Fit(true);
  const RECT selected = cleanSelected_.RectInParent();
  doNotClean_.Attach(hwnd(), IDC_THREATS_DO_NOT_CLEAN);
  doNotClean_.Move({selected.left - 140, selected.top, selected.left - 40, selected.bottom});
  doNotClean_.SetTextColour(kLinkColour);
  doNotClean_.SetTextFitted(LoadText(IDS_DO_NOT_CLEAN));
  cleanSelected_.Enable(false);
  return true;
}

void CThreatListDlg::Refresh() {
  FillList();
  SetFocus(cleanAll_.hwnd());
}

void CThreatListDlg::FillList() {
  // items_ is rebuilt from summary_ and every row deleted, so SyncRowCount inserts all rows anew,
  // unchecked.
  items_.clear();
  MergeThreatRecords(summary_.threatRecords, items_);
  ListView_DeleteAllItems(list_);
  // Columns are made once, and only when there is something to list; columnsMade_ keeps a later
  // Refresh from adding a second set. The width 100 is replaced by FitColumns.
  if (!items_.empty() && !columnsMade_) {
    const std::u16string names = ColumnNames();
    for (int column = 0; column < kColumnCount; ++column) {
      InsertListColumn(list_, column, ToWide(TextToken(names, static_cast<size_t>(column), u'|')), 100);
    }
    columnsMade_ = true;
  }
  SyncRowCount();
  if (!items_.empty()) FitColumns();
  UpdateSelectionControls();
}

// Rows follow the items: a cleaning scan may add records for targets not listed yet.
void CThreatListDlg::SyncRowCount() {
  // Raised so the check notifications from inserting and unchecking rows do not recount the
  // selection once per row.
  settingChecks_ = true;
  // Only appends rows from the current count up to items_.size(); rows are never removed here.
  for (int row = ListView_GetItemCount(list_); row < static_cast<int>(items_.size()); ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = LPSTR_TEXTCALLBACKW;
    ListView_InsertItem(list_, &item);
    ListView_SetCheckState(list_, row, FALSE);
  }
  settingChecks_ = false;
}

void CThreatListDlg::FitColumns() {
  RECT client{};
  GetClientRect(list_, &client);
  // Two pixels are kept back, and a vertical scroll bar's width when there are more items than fit
  // on one page.
  int usable = client.right - client.left - 2;
  if (static_cast<int>(items_.size()) > ListView_GetCountPerPage(list_)) usable -= GetSystemMetrics(SM_CXVSCROLL);
  const std::u16string names = ColumnNames();
  std::vector<int> widest(kColumnCount, 0);
  for (int column = 0; column < kColumnCount; ++column) {
    const std::wstring name = ToWide(TextToken(names, static_cast<size_t>(column), u'|'));
    widest[column] = ListView_GetStringWidth(list_, name.c_str());
  }
  // The action column is also at least as wide as the working text a cleaning writes into it.
  widest[kActionColumn] = std::max(widest[kActionColumn], static_cast<int>(ListView_GetStringWidth(list_, LoadText(IDS_WORKING).c_str())));
  for (const ThreatListItem& item : items_) {
    for (int column = 0; column < kColumnCount; ++column) {
      const std::wstring text = ToWide(CellOf(item, column));
      widest[column] = std::max(widest[column], static_cast<int>(ListView_GetStringWidth(list_, text.c_str())));
    }
  }
  std::vector<int> widths = ShareColumnWidths(usable, widest, kThreatNameColumn);
  // Whatever no column needs widens the target column.
  widths[kTargetColumn] += std::max(0, usable - std::accumulate(widths.begin(), widths.end(), 0));
  for (int column = 0; column < kColumnCount; ++column) ListView_SetColumnWidth(list_, column, widths[column]);
}

bool CThreatListDlg::RowChecked(int row) const { return ListView_GetCheckState(list_, row) != FALSE; }

void CThreatListDlg::UpdateSelectionControls() {
  const int rows = ListView_GetItemCount(list_);
  int checked = 0;
  for (int row = 0; row < rows; ++row) checked += RowChecked(row) ? 1 : 0;
  cleanSelected_.Enable(checked > 0);
  // Example: 5 rows with 2 checked enable Clean selected and leave the box unchecked in its
  // warning look; all 5 checked make it checked and plain; no rows leave it unchecked.
  const bool some = checked > 0 && checked < rows;
  // In the third look a click checks every row.
  selectAll_.SetCheck(rows > 0 && checked == rows);
  selectAll_.SetWarning(some);
}

void CThreatListDlg::SetAllChecks(bool checked) {
  settingChecks_ = true;
  for (int row = 0; row < ListView_GetItemCount(list_); ++row) ListView_SetCheckState(list_, row, checked);
  settingChecks_ = false;
  UpdateSelectionControls();
}

std::wstring CThreatListDlg::RowToolTip(int row) const {
  // A row with no item, such as -1, gets no tip.
  if (row < 0 || static_cast<size_t>(row) >= items_.size()) return {};
  const ThreatListItem& item = items_[static_cast<size_t>(row)];
  return ToWide(RowToolTipText(ColumnNames(), {item.target, item.threatName, item.action}));
}

std::wstring CThreatListDlg::ExportText() const {
  return ToWide(ThreatListExportText(items_, summary_.incomplete, ToU16(LoadText(IDS_NOT_FULLY_SCANNED_HEADING))));
}

void CThreatListDlg::CopyToClipboard() const {
  const std::wstring text = ExportText();
  // If the clipboard cannot be opened nothing changes; once opened it is emptied even when the
  // memory cannot be allocated or locked.
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  // The terminating null is copied too: 10 characters take 22 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  ScopedGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (memory) {
    if (void* target = GlobalLock(memory.get())) {
      memcpy(target, text.c_str(), bytes);
      GlobalUnlock(memory.get());
      // The clipboard owns the memory once it took it.
      if (SetClipboardData(CF_UNICODETEXT, memory.get())) (void)memory.release();
    }
  }
  CloseClipboard();
}

void CThreatListDlg::SaveToFile() {
  const std::wstring text = ExportText();
  if (text.empty()) return;
  const std::wstring filter = ToWide(TextFileFilter(ToU16(LoadText(IDS_EXPORT_FILE_TYPES))));
  // The buffer starts as the *.txt pattern and receives the chosen path; lpstrDefExt adds .txt
  // when the user types no extension.
  wchar_t path[MAX_PATH] = L"*.txt";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetAncestor(hwnd(), GA_ROOT);
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"txt";
  // The scan plan and the log are addressed by full path; keeping the current folder costs nothing.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;
  const std::string bytes = Utf16LeFileBytes(ToU16(text));
  // CREATE_ALWAYS replaces an existing file, which OFN_OVERWRITEPROMPT has already asked about.
  ScopedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void CThreatListDlg::StartCleaning(bool all) {
  // Without a bridge, or while a cleaning runs, the click does nothing.
  if (!bridge_ || cleaning_) return;
  CleaningJob job;
  // Rows are collected in ascending order: every row with all, otherwise only checked ones.
  for (int row = 0; row < static_cast<int>(items_.size()); ++row)
    if (all || RowChecked(row)) job.rows.push_back(row);
  // The worker gets its own copies of the items, the working text and the request, so it never
  // reads the page's members.
  job.items = items_;
  job.working = ToU16(LoadText(IDS_WORKING));
  job.request = request_;
  // Disabled before the worker starts, so that nothing can be changed or started twice.
  EnableWindow(hwnd(), FALSE);
  cleaning_ = true;
  // The bridge's shared pointer is copied into the lambda, so the scanner lives as long as the
  // worker holds it.
  worker_.Start([bridge = bridge_, job = std::move(job), this, alive = std::weak_ptr<const bool>(alive_)](
                    std::stop_token stop) {
    const uint32_t cleaned = RunCleaning(*bridge, job, stop, [this, alive](CleaningStep step) {
      uitask::PostWhileAlive(alive, [this, step = std::move(step)]() mutable { TakeCleaningStep(std::move(step)); });
    });
    uitask::PostWhileAlive(alive, [this, cleaned] { OnCleaningEnded(cleaned); });
  });
}

// On the worker: one cleaning scan per chosen row; the window learns of each step through a
// posted task, never by a call from this thread.
uint32_t CThreatListDlg::RunCleaning(CmlLineScanner& bridge, CleaningJob job, std::stop_token stop,
                                     const std::function<void(CleaningStep)>& publish) {
  std::vector<ThreatListItem>& items = job.items;
  uint32_t cleaned = 0;
  for (const int row : job.rows) {
    // A stop request is seen before each row, and is also handed to the scan itself.
    if (stop.stop_requested()) break;
    const size_t index = static_cast<size_t>(row);
    // Rows past the items, or already cleaned, are skipped, so no row is cleaned twice.
    if (index >= items.size() || items[index].cleaned) continue;
    items[index].action = job.working;
    // First report: the row shows the working text, with no summary and no uncheck.
    publish({row, items, std::nullopt, false});

    const ScanOutcome outcome = bridge.Scan(CleaningRequest(job.request, items[index].objectName), {}, stop);
    const uint32_t cleanedNow = outcome.figures.threatsCleaned;
    cleaned += cleanedNow;
    if (cleanedNow > 0) items[index].cleaned = true;
    // The scan's records are merged into the worker's copy, which may gain items; the second
    // report carries them with the summary, and unchecks the row only if something was cleaned.
    MergeThreatRecords(outcome.summary.threatRecords, items);
    publish({row, items, outcome.summary, cleanedNow > 0});
  }
  return cleaned;
}

void CThreatListDlg::TakeCleaningStep(CleaningStep step) {
  // The worker's copy replaces items_ whole, and SyncRowCount adds rows for any items it gained,
  // keeping rows and items in step for the text callbacks.
  items_ = std::move(step.items);
  if (step.summary) summary_ = std::move(*step.summary);
  SyncRowCount();
  if (step.uncheck) {
    settingChecks_ = true;
    ListView_SetCheckState(list_, step.row, FALSE);
    settingChecks_ = false;
  }
  // Every row is redrawn because any row's texts may have changed; UpdateWindow paints at once.
  ListView_RedrawItems(list_, 0, static_cast<int>(items_.size()) - 1);
  ListView_EnsureVisible(list_, step.row, FALSE);
  UpdateWindow(list_);
}

void CThreatListDlg::OnCleaningEnded(uint32_t cleaned) {
  cleaning_ = false;
  threatsCleaned_ = cleaned;
  // The actions the cleaning wrote ("cleaned by deleting") are read in full.
  FitColumns();
  // Columns are refitted before the done step is posted and the page enabled; checks are recounted
  // last because cleaned rows were unchecked without a recount.
  PostThreatListDone(hwnd(), ThreatListStep::Cleaned);
  EnableWindow(hwnd(), TRUE);
  UpdateSelectionControls();
}

void CThreatListDlg::StopCleaning() {
  if (cleaning_) worker_.RequestStop();
}

void CThreatListDlg::ReleaseWorker() {
  cleaning_ = false;
  worker_.Detach();
}

INT_PTR CThreatListDlg::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->idFrom == IDC_THREATS_LIST && header->code == LVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
      const size_t row = static_cast<size_t>(info->item.iItem);
      // A row outside items_ is answered with an empty text.
      AnswerTextRequest(*info, row < items_.size() ? ToWide(CellOf(items_[row], info->item.iSubItem)) : L"");
      return TRUE;
    }
    if (header->idFrom == IDC_THREATS_LIST && header->code == LVN_ITEMCHANGED) {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
      // Only check changes made by the user trigger a recount here; those made under
      // settingChecks_ are ignored.
      if (IsCheckChange(*change) && !settingChecks_) UpdateSelectionControls();
      return TRUE;
    }
  }
  return CPageDlg::DialogProc(message, wparam, lparam);
}

bool CThreatListDlg::OnCommand(int controlId, int code) {
  if (code != BN_CLICKED) return false;
  switch (controlId) {
    case IDC_THREATS_SELECT_ALL:
      SetAllChecks(selectAll_.checked());
      return true;
    case IDC_THREATS_COPY:
      CopyToClipboard();
      return true;
    case IDC_THREATS_SAVE:
      SaveToFile();
      return true;
    case IDC_THREATS_CLEAN_ALL:
      StartCleaning(true);
      return true;
    case IDC_THREATS_CLEAN_SELECTED:
      StartCleaning(false);
      return true;
    case IDC_THREATS_DO_NOT_CLEAN:
      // Leaving without cleaning is reported to the main window as the NotCleaned step.
      PostThreatListDone(hwnd(), ThreatListStep::NotCleaned);
      return true;
    default:
      return false;
  }
}

}  // namespace qws
