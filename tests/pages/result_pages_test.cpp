// The threat list, result and quarantine pages over the real scanning library: a real tree
// with the EICAR test file scanned through modules updated from qws-server, each page hosted
// the way the main window hosts it and driven by real mouse and key input.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "app/restart.h"
#include "base/log.h"
#include "base/reg_key.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "engine/cml_line_scanner.h"
#include "resources/resource_ids.h"
#include "tests/engine/demo_tree.h"
#include "tests/pages/page_host.h"
#include "tests/ui/input_driver.h"
#include "tests/ui/modal_script.h"
#include "ui/pages/page_messages.h"
#include "ui/pages/quarantine_page.h"
#include "ui/pages/result_page.h"
#include "ui/pages/threat_list_page.h"

namespace qws {
namespace {

using namespace std::chrono_literals;
using test::PageHost;
using test::Pump;
using test::PumpUntil;

// Looks through every step the host recorded for this message with exactly this wparam; lparam is
// not compared. Steps stay recorded, so tests clear host.steps before waiting for a message that
// was already sent once.
bool Received(const PageHost& host, UINT message, WPARAM wparam) {
  for (const auto& step : host.steps)
    if (step.message == message && step.wparam == wparam) return true;
  return false;
}

HWND Control(const CPageDlg& page, int id) { return GetDlgItem(page.hwnd(), id); }
// Clicks the control's centre with real mouse input, so the control must be on screen and not
// covered by another window.
void ClickControl(const CPageDlg& page, int id) { test::ClickAt(test::CentreOf(Control(page, id))); }
// IsWindowVisible is also false while a parent is hidden, so this tells whether the control can be
// seen in the page as shown.
bool Visible(const CPageDlg& page, int id) { return IsWindowVisible(Control(page, id)) != FALSE; }

// Maps the control's screen rectangle into the page's client coordinates, treating the RECT as its
// two corner points. The positions checked below, such as a right edge at 540, are therefore
// measured within the page.
RECT RectInPage(const CPageDlg& page, int id) {
  RECT rect{};
  GetWindowRect(Control(page, id), &rect);
  MapWindowPoints(nullptr, page.hwnd(), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Texts longer than 1023 characters come back cut off at the buffer.
std::wstring CellText(HWND list, int row, int column) {
  wchar_t text[1024] = {};
  ListView_GetItemText(list, row, column, text, 1024);
  return text;
}

std::wstring HeaderText(HWND list, int column) {
  wchar_t text[256] = {};
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT;
  info.pszText = text;
  info.cchTextMax = 256;
  ListView_GetColumn(list, column, &info);
  return text;
}

// Counts the columns through the list's header control; a list that never had columns added gives
// 0.
int ColumnCount(HWND list) { return Header_GetItemCount(ListView_GetHeader(list)); }

// Where the row's check box is, found by the list's own hit test.
POINT RowCheckPoint(HWND list, int row) {
  // Scans the first 40 pixels of the row, left to right at its vertical middle, until the list's
  // own hit test reports the state icon for this row. It then aims 3 pixels further right, so the
  // click lands inside the box rather than on its first column.
  RECT bounds{};
  ListView_GetItemRect(list, row, &bounds, LVIR_BOUNDS);
  const int y = (bounds.top + bounds.bottom) / 2;
  for (int x = bounds.left; x < bounds.left + 40; ++x) {
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    if (ListView_SubItemHitTest(list, &hit) == row && (hit.flags & LVHT_ONITEMSTATEICON))
      return test::ScreenPoint(list, x + 3, y);
  }
  // Records a failure but still returns a point 8 pixels into the row, so the test goes on and
  // reports what follows.
  ADD_FAILURE() << "no check box in row " << row;
  return test::ScreenPoint(list, bounds.left + 8, y);
}

// A point 30 pixels into the row's label at its vertical middle, where resting the mouse raises
// the list's tool tip for that row.
POINT RowTextPoint(HWND list, int row) {
  RECT bounds{};
  ListView_GetItemRect(list, row, &bounds, LVIR_LABEL);
  return test::ScreenPoint(list, bounds.left + 30, (bounds.top + bounds.bottom) / 2);
}

// Keeps the last visible tool tip window found among the thread's windows. Returning TRUE lets the
// enumeration go through all of them.
BOOL CALLBACK FindVisibleToolTip(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == TOOLTIPS_CLASSW && IsWindowVisible(window)) *reinterpret_cast<HWND*>(found) = window;
  return TRUE;
}

// The text of the visible tool tip of `list`, once it shows `expected` (empty when none came).
std::wstring ListToolTipText(HWND list, const std::wstring& expected) {
  // Pumps messages until a visible tool tip of this thread gives exactly the expected text. The
  // tool is asked for by the list's handle, as both owner and id. If the text never matches, the
  // last text read is returned.
  std::wstring text;
  PumpUntil([&] {
    HWND tip = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindVisibleToolTip, reinterpret_cast<LPARAM>(&tip));
    if (!tip) return false;
    wchar_t buffer[2000] = {};
    TOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = list;
    info.uId = reinterpret_cast<UINT_PTR>(list);
    info.lpszText = buffer;
    SendMessageW(tip, TTM_GETTEXTW, 2000, reinterpret_cast<LPARAM>(&info));
    text = buffer;
    return text == expected;
  });
  return text;
}

// Returns an empty string when the clipboard cannot be opened or holds no Unicode text. Once it is
// opened, the clipboard is closed again so other code can open it.
std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Writes each 16-bit character low byte first, so L"A" becomes 'A' followed by a zero byte, the
// layout of the file the page saves.
std::string Utf16Le(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

// A work folder with both library variants, updated from the fixture's server, and a scan
// bridge opened on it.
class ResultPages : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring url = test::FixtureUpdateUrl();
    // Needs the update server that CTest starts; without its URL every test in the fixture fails
    // here.
    if (url.empty()) GTEST_FAIL() << "the qws_server fixture is missing: run this test through CTest";
    // Both library variants are copied side by side into the work folder, which the updater and
    // the scan bridge are then given.
    for (const wchar_t* dll : {L"qlxs_apiW.dll", L"qlxs_apiW_a.dll"})
      ASSERT_TRUE(CopyFileW((test::BinFolder() + L"\\" + dll).c_str(), (work_ / dll).c_str(), FALSE));
    SetLogFolder(work_.path());
    // The list of paths cleaned at restart is shared by the whole process, so paths left by a
    // previous test are dropped first.
    CmlLineScanner::PathsCleanedAtRestart().clear();
    CmlLineScanner updater;
    updater.environment.updateUrl = url;
    // No proxies are discovered and 1 TiB (1 << 40 bytes) of free space is reported, so the update
    // depends on neither the machine's network settings nor its disk.
    updater.environment.discoverProxies = [] { return std::vector<Proxy>(); };
    updater.environment.freeSpace = [](const std::wstring&) { return 1ull << 40; };
    // The update must actually install modules; any other outcome stops the test before the bridge
    // is opened.
    ASSERT_EQ(updater.Update({work_.path(), true, std::nullopt}, {}, {}), UpdateOutcome::Updated);
    // Archives are scanned, so the threat inside the tree's archive is found. The options stay in
    // request_ for every scan the test makes.
    request_.options.scanArchives = true;
    ASSERT_EQ(bridge_->OpenScanBridge(work_.path(), false), 0);
    ASSERT_TRUE(bridge_->ModulesLoaded());
  }
  void TearDown() override {
    // The bridge is closed first. Logging then goes back to the current folder, so later tests no
    // longer write into this work folder.
    bridge_->Close();
    SetLogFolder(L".");
  }
  ScanSummary Summary() { return bridge_->CopySummary(); }
  // Scans these targets with the request's options.
  ScanOutcome Scan(std::initializer_list<std::wstring> targets) {
    // Replaces the request's targets with these, converted to UTF-16, and keeps the options and
    // clean mode the test left in request_.
    std::vector<std::u16string> items;
    for (const std::wstring& target : targets) items.push_back(ToU16(target));
    request_.targets = TargetList(items);
    return bridge_->Scan(request_, {}, {});
  }

  // Declared before bridge_, so when the fixture is destroyed in reverse order the work folder
  // outlives the bridge.
  test::TempFolder work_;
  // Shared because each page is handed this same bridge through SetScanBridge and reads its
  // findings and quarantine from it.
  const std::shared_ptr<CmlLineScanner> bridge_ = std::make_shared<CmlLineScanner>();
  ScanRequest request_;
};

TEST_F(ResultPages, ThreatListMergesRowsChecksCleansAndExports) {
  const test::DemoTree tree(work_ / L"tree");
  Scan({tree.root + L"\\"});
  // A second scan of the same tree gives every threat a second record: still one row each.
  Scan({tree.root + L"\\"});
  // Five threats found twice give ten records in the summary, while the list below shows five
  // rows.
  ASSERT_EQ(Summary().found, 10);

  PageHost host;
  CThreatListDlg page;
  page.SetScanBridge(bridge_);
  page.SetScanRequest(request_);
  page.SetSummary(Summary());
  ASSERT_TRUE(host.Open(page));
  // Gives the page time to fill and lay out its list before it is inspected.
  Pump(300ms);
  HWND list = Control(page, IDC_THREATS_LIST);
  ASSERT_EQ(ListView_GetItemCount(list), 5);
  ASSERT_EQ(ColumnCount(list), 3);
  EXPECT_EQ(HeaderText(list, 0), L"Target");
  EXPECT_EQ(HeaderText(list, 1), L"Threat name");
  EXPECT_EQ(HeaderText(list, 2), L"Action");
  std::vector<std::wstring> targets;
  // Each row names the tool's threat for the tool file and the EICAR signature for the rest, with
  // no action yet and no tick. Row order is not fixed, so the targets are compared below as sorted
  // sets.
  for (int row = 0; row < 5; ++row) {
    targets.push_back(CellText(list, row, 0));
    const bool tool = targets.back() == tree.tool;
    EXPECT_EQ(CellText(list, row, 1), tool ? L"Qws.TestSample-Malware" : L"Eicar-Test-Signature");
    EXPECT_EQ(CellText(list, row, 2), L"");
    EXPECT_FALSE(page.RowChecked(row));
  }
  std::vector<std::wstring> infected = tree.Infected();
  std::sort(infected.begin(), infected.end());
  std::vector<std::wstring> sorted = targets;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, infected);
  // The columns share the width: the threat names fit, the target column takes the rest.
  RECT client{};
  GetClientRect(list, &client);
  // The three widths add up to the list's client width less 2 pixels. The name and action columns
  // are each at least their longest text plus 16 pixels of padding.
  const int widths = ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1) + ListView_GetColumnWidth(list, 2);
  EXPECT_EQ(widths, client.right - 2);
  EXPECT_GE(ListView_GetColumnWidth(list, 1), ListView_GetStringWidth(list, L"Qws.TestSample-Malware") + 16);
  EXPECT_GE(ListView_GetColumnWidth(list, 2), ListView_GetStringWidth(list, L"working...") + 16);
  // Focus starts on "Clean all"; "Clean selected" stays disabled while no row is ticked.
  EXPECT_EQ(GetFocus(), Control(page, IDC_THREATS_CLEAN_ALL));
  EXPECT_FALSE(IsWindowEnabled(Control(page, IDC_THREATS_CLEAN_SELECTED)));
  test::SaveScreenshot(L"threat_list_page");

  // The tool tip over a row names its three columns.
  test::MoveMouse(RowTextPoint(list, 1));
  // The mouse passes over row 1 before resting on row 2, so the tip shown is for the row the
  // pointer moved into.
  test::MoveMouse(RowTextPoint(list, 2));
  // Each header is followed by a colon, a line break and the cell's text, with a blank line
  // between columns. The action is still empty, so the tip ends in "Action:\n".
  const std::wstring tip = L"Target:\n" + targets[2] + L"\n\nThreat name:\n" + CellText(list, 2, 1) + L"\n\nAction:\n";
  EXPECT_EQ(ListToolTipText(list, tip), tip);
  test::SaveScreenshot(L"threat_list_page_tool_tip");

  // Select-all's three looks: one row ticked by mouse, then the box ticks and clears them all.
  HWND box = Control(page, IDC_THREATS_SELECT_ALL);
  // Rows are found by their targets, since the list's order is not fixed.
  const int eicarRow = static_cast<int>(std::find(targets.begin(), targets.end(), tree.eicar) - targets.begin());
  const int nestedRow = static_cast<int>(std::find(targets.begin(), targets.end(), tree.nested) - targets.begin());
  test::ClickAt(RowCheckPoint(list, eicarRow));
  // The tick arrives through the list's own messages, so the test pumps until the page reports it.
  ASSERT_TRUE(PumpUntil([&] { return page.RowChecked(eicarRow); }));
  EXPECT_TRUE(IsWindowEnabled(Control(page, IDC_THREATS_CLEAN_SELECTED)));
  // One row of five ticked gives the select-all box its warning look.
  EXPECT_TRUE(page.selectAll().warning()) << "the third look";
  test::SaveScreenshot(L"threat_list_page_some_checked");
  // Clicking the box ticks every row and shows it checked without the warning. The click also
  // gives the box the focus, which the space key below relies on.
  ClickControl(page, IDC_THREATS_SELECT_ALL);
  Pump();
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(page.RowChecked(row)) << row;
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(page.selectAll().warning());
  test::SaveScreenshot(L"threat_list_page_all_checked");
  test::PressKey(VK_SPACE);  // the box has the focus now
  Pump();
  // Space on the checked box clears all ticks and disables "Clean selected" again.
  for (int row = 0; row < 5; ++row) EXPECT_FALSE(page.RowChecked(row)) << row;
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_FALSE(IsWindowEnabled(Control(page, IDC_THREATS_CLEAN_SELECTED)));

  // "Clean selected" cleans exactly the two ticked objects, on the worker.
  test::ClickAt(RowCheckPoint(list, eicarRow));
  test::ClickAt(RowCheckPoint(list, nestedRow));
  ASSERT_TRUE(PumpUntil([&] { return page.RowChecked(eicarRow) && page.RowChecked(nestedRow); }));
  ClickControl(page, IDC_THREATS_CLEAN_SELECTED);
  // Cleaning runs on a worker. The page posts kStepThreatListDone with wparam 1 to the host when
  // it ends, and the test allows 30 seconds for that.
  ASSERT_TRUE(PumpUntil([&] { return Received(host, kStepThreatListDone, 1); }, 30s));
  EXPECT_FALSE(page.cleaningRunning());
  EXPECT_TRUE(IsWindowEnabled(page.hwnd()));
  EXPECT_EQ(page.threatsCleaned(), 2u);
  // Only the ticked files are deleted; the copy, the tool and the archive remain.
  EXPECT_FALSE(test::FileExists(tree.eicar));
  EXPECT_FALSE(test::FileExists(tree.nested));
  for (const std::wstring& other : {tree.copy, tree.tool, tree.archive}) EXPECT_TRUE(test::FileExists(other));
  ASSERT_EQ(ListView_GetItemCount(list), 5);
  // Rows stay in place. The two cleaned ones read "cleaned by deleting" and are marked cleaned,
  // and no row keeps its tick.
  for (int row = 0; row < 5; ++row) {
    const bool cleaned = row == eicarRow || row == nestedRow;
    EXPECT_EQ(CellText(list, row, 2), cleaned ? L"cleaned by deleting" : L"") << row;
    EXPECT_EQ(page.items()[static_cast<size_t>(row)].cleaned, cleaned) << row;
    EXPECT_FALSE(page.RowChecked(row)) << "a cleaned row loses its tick";
  }
  std::vector<std::wstring> quarantined;
  // The quarantine holds one record per cleaned file, compared here by the path each file had.
  for (const QuarantineRecord& record : bridge_->ReadQuarantine().records()) quarantined.push_back(record.formerPath);
  std::sort(quarantined.begin(), quarantined.end());
  std::vector<std::wstring> expectedQuarantine = {tree.eicar, tree.nested};
  std::sort(expectedQuarantine.begin(), expectedQuarantine.end());
  EXPECT_EQ(quarantined, expectedQuarantine);
  test::SaveScreenshot(L"threat_list_page_after_cleaning");

  // A cleaned row ticked again is skipped: only the copy is cleaned this time.
  const int copyRow = static_cast<int>(std::find(targets.begin(), targets.end(), tree.copy) - targets.begin());
  // The earlier done message is still in host.steps, so it is cleared before waiting again.
  host.steps.clear();
  test::ClickAt(RowCheckPoint(list, eicarRow));
  test::ClickAt(RowCheckPoint(list, copyRow));
  ASSERT_TRUE(PumpUntil([&] { return page.RowChecked(eicarRow) && page.RowChecked(copyRow); }));
  ClickControl(page, IDC_THREATS_CLEAN_SELECTED);
  ASSERT_TRUE(PumpUntil([&] { return Received(host, kStepThreatListDone, 1); }, 30s));
  // The EICAR row was already cleaned and is skipped, so the count is 1, for the copy alone.
  EXPECT_EQ(page.threatsCleaned(), 1u);
  EXPECT_FALSE(test::FileExists(tree.copy));

  // The export: one line per row, to the clipboard and to a UTF-16 file.
  std::wstring expected;
  // Every row in list order, its three cells joined by tabs and ended by CRLF, with cleaned rows
  // carrying their action text.
  for (int row = 0; row < 5; ++row)
    expected += CellText(list, row, 0) + L"\t" + CellText(list, row, 1) + L"\t" + CellText(list, row, 2) + L"\r\n";
  ClickControl(page, IDC_THREATS_COPY);
  Pump();
  EXPECT_EQ(ClipboardText(), expected);

  const std::wstring saved = work_ / L"threats.txt";
  std::wstring dialogText;
  // A second thread answers the Save As dialog: it reads the name field's starting text, types the
  // target path and presses Enter. Meanwhile this thread clicks Save and pumps messages until the
  // file appears, for up to 20 seconds.
  test::RunWithScript(
      [&] {
        HWND dialog = test::WaitForDialog(L"Save As");
        if (!dialog) return;
        dialogText = test::WindowText(test::FocusedWindowOf(dialog));
        SetWindowTextW(test::FocusedWindowOf(dialog), saved.c_str());
        test::PressKey(VK_RETURN);
        test::WaitForDialogToClose(dialog);
      },
      [&] {
        ClickControl(page, IDC_THREATS_SAVE);
        PumpUntil([&] { return test::FileExists(saved); }, 20s);
      },
      {L"Save As"});
  EXPECT_EQ(dialogText, L"*.txt") << "the dialog starts with the pattern as its name";
  // The saved file is the same text in UTF-16 little endian, after the FF FE byte order mark.
  EXPECT_EQ(test::ReadFileBytes(saved), "\xFF\xFE" + Utf16Le(expected));

  host.steps.clear();
  // "Do not clean" ends the list with wparam 0 instead of 1.
  ClickControl(page, IDC_THREATS_DO_NOT_CLEAN);
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepThreatListDone, 0); }));
}

TEST_F(ResultPages, ThreatListWithoutThreatsHasNoColumnsAndSavesNothing) {
  // No summary is given, so the page has no threats.
  PageHost host;
  CThreatListDlg page;
  page.SetScanBridge(bridge_);
  ASSERT_TRUE(host.Open(page));
  HWND list = Control(page, IDC_THREATS_LIST);
  EXPECT_EQ(ListView_GetItemCount(list), 0);
  // An empty list gets no columns at all, and its export text is empty.
  EXPECT_EQ(ColumnCount(list), 0);
  EXPECT_EQ(page.ExportText(), L"");
  // No dialog opens: the click returns at once and the host keeps the focus.
  ClickControl(page, IDC_THREATS_SAVE);
  // Half a second gives a dialog time to open before the test checks that none did.
  Pump(500ms);
  EXPECT_TRUE(test::TopLevelWindowsWithCaption(L"Save As").empty());
}

TEST_F(ResultPages, QuarantineListsTheCleanedFilesAndRestoresTheTickedOnes) {
  const test::DemoTree tree(work_ / L"tree");
  // Automatic cleaning during the scan cleans both targets and puts them in quarantine, which the
  // page then lists.
  request_.cleanMode = CleanMode::Automatic;
  ASSERT_EQ(Scan({tree.eicar, tree.archive}).figures.threatsCleaned, 2u);

  PageHost host;
  CQuarantineDlg page;
  page.SetScanBridge(bridge_);
  ASSERT_TRUE(host.Open(page));
  Pump(300ms);
  HWND list = Control(page, IDC_QUARANTINE_LIST);
  ASSERT_EQ(page.RowCount(), 2);
  EXPECT_EQ(HeaderText(list, 0), L"File");
  EXPECT_EQ(HeaderText(list, 1), L"Threat name");
  EXPECT_EQ(HeaderText(list, 2), L"Action");
  // The two records may come in either order, so the EICAR row is found by its first cell.
  int eicarRow = CellText(list, 0, 0) == tree.eicar ? 0 : 1;
  const int archiveRow = 1 - eicarRow;
  EXPECT_EQ(CellText(list, eicarRow, 0), tree.eicar);
  EXPECT_EQ(CellText(list, archiveRow, 0), tree.archive);
  EXPECT_EQ(CellText(list, eicarRow, 1), L"Eicar-Test-Signature");
  // Focus starts on "Back".
  EXPECT_EQ(GetFocus(), Control(page, IDC_QUARANTINE_BACK));
  RECT client{};
  GetClientRect(list, &client);
  // The threat name column is fixed at 150 pixels; the other two take the rest of the client width
  // less 2.
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 150);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0) + 150 + ListView_GetColumnWidth(list, 2), client.right - 2);
  // Restore ends at 540, and Back ends 10 pixels to the left of it.
  EXPECT_EQ(RectInPage(page, IDC_QUARANTINE_RESTORE).right, 540);
  EXPECT_EQ(RectInPage(page, IDC_QUARANTINE_BACK).right, RectInPage(page, IDC_QUARANTINE_RESTORE).left - 10);

  test::MoveMouse(RowTextPoint(list, archiveRow));
  test::MoveMouse(RowTextPoint(list, eicarRow));
  // The tip says "Target" even though this list's first header reads "File".
  const std::wstring tip = L"Target:\n" + tree.eicar + L"\n\nThreat name:\nEicar-Test-Signature\n\nAction:\n";
  EXPECT_EQ(ListToolTipText(list, tip), tip);

  // A file that took the archive's place keeps it: that restore fails, the other succeeds.
  test::WriteFileBytes(tree.archive, "the user's new file");
  // One tick of two gives the warning look; ticking the second row by hand then checks the box.
  test::ClickAt(RowCheckPoint(list, eicarRow));
  ASSERT_TRUE(PumpUntil([&] { return page.RowChecked(eicarRow); }));
  HWND box = Control(page, IDC_QUARANTINE_SELECT_ALL);
  EXPECT_TRUE(page.selectAll().warning());
  test::ClickAt(RowCheckPoint(list, archiveRow));
  ASSERT_TRUE(PumpUntil([&] { return page.RowChecked(archiveRow); }));
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED) << "every row ticked by hand ticks the box";
  EXPECT_FALSE(page.selectAll().warning());
  ClickControl(page, IDC_QUARANTINE_RESTORE);
  Pump();
  // The action column and ActionText agree on each row's result, and the EICAR file comes back
  // byte for byte.
  EXPECT_EQ(page.ActionText(eicarRow), L"restored");
  EXPECT_EQ(page.ActionText(archiveRow), L"failed");
  EXPECT_EQ(CellText(list, eicarRow, 2), L"restored");
  EXPECT_EQ(test::ReadFileBytes(tree.eicar), test::Eicar()) << "byte for byte";
  EXPECT_EQ(test::ReadFileBytes(tree.archive), "the user's new file");
  test::SaveScreenshot(L"quarantine_page_restored");

  // Once the place is free the failed one can be tried again; the restored one is left alone.
  DeleteFileW(tree.archive.c_str());
  // With the user's file deleted, the archive comes back with its original bytes and no unrestored
  // record is left.
  ClickControl(page, IDC_QUARANTINE_RESTORE);
  Pump();
  EXPECT_EQ(page.ActionText(eicarRow), L"restored");
  EXPECT_EQ(page.ActionText(archiveRow), L"restored");
  EXPECT_EQ(test::ReadFileBytes(tree.archive), tree.archiveBytes);
  EXPECT_FALSE(bridge_->quarantine().HasUnrestoredRecord());

  ClickControl(page, IDC_QUARANTINE_BACK);
  // Back posts kStepQuarantineBack with wparam 0.
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepQuarantineBack, 0); }));
  // Refreshed again, the page reads the now empty quarantine.
  page.Refresh();
  EXPECT_EQ(page.RowCount(), 0);
}

// Stands in for Windows' restart: the one call that would restart the machine.
int g_restartRequests = 0;
// Counts each restart request and reports success, so RestartNow goes on as if the machine were
// restarting.
bool CountRestartRequest() {
  ++g_restartRequests;
  return true;
}

// One result page setup: the name used for its screenshot and trace, the figures given, the
// caption expected, the buttons and every control that sends a choice.
struct StateCase {
  const wchar_t* name;
  ResultFigures figures;
  std::wstring title;
  std::vector<std::pair<int, std::wstring>> buttons;  // shown from the right, with labels
  std::vector<std::pair<int, WPARAM>> choices;        // control and the wparam it sends
};

TEST(ResultPage, ThreeStatesWithTheirCountsButtonsAndChoices) {
  ResultFigures nothing;
  nothing.filesScanned = 1234;
  // Durations are in 100-nanosecond units, 10,000,000 per second: 5 × 60 seconds gives
  // 3,000,000,000, which shows as "00:05:00".
  nothing.scanDuration = 5 * 60 * 10'000'000LL;
  nothing.quarantineEmpty = true;
  ResultFigures cleaned = nothing;
  // Three infected, three cleaned and stopped by the user give "Threats found and cleaned" with
  // Finish and Back, and "Stopped by user" as the status.
  cleaned.infectedFiles = 3;
  cleaned.cleanedThreats = 3;
  cleaned.quarantineEmpty = false;
  cleaned.quarantineHasUnrestored = true;
  cleaned.stoppedByUser = true;
  // 100 hours shows as "100:00:00", so hours are not wrapped at 24.
  cleaned.scanDuration = 100LL * 3600 * 10'000'000LL;
  ResultFigures restart = cleaned;
  // One of three cleaned with a restart required gives "Threats found" and the restart buttons.
  restart.cleanedThreats = 1;
  restart.restartRequired = true;
  restart.browserReinstallAdvised = true;
  restart.stoppedByUser = false;
  restart.scanDuration = 30LL * 3600 * 10'000'000LL;
  const StateCase cases[] = {
      {L"result_page_no_threats", nothing, L"No threats found", {{IDC_RESULT_BUTTON1, L"Finish"}},
       {{IDC_RESULT_BUTTON1, kChoiceFinal}}},
      {L"result_page_cleaned", cleaned, L"Threats found and cleaned",
       {{IDC_RESULT_BUTTON1, L"Finish"}, {IDC_RESULT_BUTTON2, L"Back"}},
       {{IDC_RESULT_BUTTON1, kChoiceFinal}, {IDC_RESULT_BUTTON2, kChoiceThreatList}, {IDC_RESULT_QUARANTINE, kChoiceQuarantine}}},
      {L"result_page_restart", restart, L"Threats found",
       {{IDC_RESULT_BUTTON1, L"Restart now"}, {IDC_RESULT_BUTTON2, L"Restart later"}, {IDC_RESULT_BUTTON3, L"Back"}},
       {{IDC_RESULT_BUTTON1, kChoiceRestartNow}, {IDC_RESULT_BUTTON2, kChoiceRestartLater},
        {IDC_RESULT_BUTTON3, kChoiceThreatList}, {IDC_RESULT_QUARANTINE, kChoiceQuarantine}}},
  };
  for (const StateCase& c : cases) {
    // Labels each failure with its case name, converted to UTF-8 for gtest.
    SCOPED_TRACE(U16ToUtf8(ToU16(c.name)));
    // Each case gets a new host and page.
    PageHost host;
    CResultDlg page;
    page.SetFigures(c.figures);
    ASSERT_TRUE(host.Open(page));
    Pump(300ms);
    test::SaveScreenshot(c.name);
    EXPECT_EQ(test::WindowText(page.hwnd()), c.title);
    EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_FILES_VALUE)), L"1234");
    EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_INFECTED_VALUE)), std::to_wstring(c.figures.infectedFiles));
    EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_CLEANED_VALUE)), std::to_wstring(c.figures.cleanedThreats));
    EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_TIME_VALUE)),
              c.figures.scanDuration == nothing.scanDuration ? L"00:05:00"
              : c.figures.scanDuration == cleaned.scanDuration ? L"100:00:00" : L"30:00:00");
    EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_STATUS_VALUE)),
              c.figures.stoppedByUser ? L"Stopped by user" : L"Finished");
    // The quarantine link shows only when the quarantine has records, and the remove box only when
    // some are unrestored. The restart notice and the uninstall box never show together.
    EXPECT_EQ(Visible(page, IDC_RESULT_QUARANTINE), !c.figures.quarantineEmpty);
    EXPECT_EQ(Visible(page, IDC_RESULT_REMOVE_QUARANTINE), c.figures.quarantineHasUnrestored);
    EXPECT_EQ(Visible(page, IDC_RESULT_RESTART_NOTICE), c.figures.restartRequired);
    EXPECT_EQ(Visible(page, IDC_RESULT_UNINSTALL), !c.figures.restartRequired);
    EXPECT_EQ(Visible(page, IDC_RESULT_BROWSER_NOTICE), c.figures.browserReinstallAdvised);
    // Hidden in all three cases, since none of them sets cleanedAutomatically.
    EXPECT_FALSE(Visible(page, IDC_RESULT_SHOW_LIST)) << "cleaned by hand";
    if (c.figures.restartRequired) {
      // The restart case shows both notices, and the restart notice must end above the browser
      // notice.
      const RECT notice = RectInPage(page, IDC_RESULT_RESTART_NOTICE), browser = RectInPage(page, IDC_RESULT_BROWSER_NOTICE);
      EXPECT_LE(notice.bottom, browser.top) << "both notices readable";
    }
    // The buttons from the right edge, 10 pixels apart; the others hidden.
    int right = 540;
    for (const auto& [id, label] : c.buttons) {
      EXPECT_TRUE(Visible(page, id)) << id;
      EXPECT_EQ(test::WindowText(Control(page, id)), label);
      const RECT rect = RectInPage(page, id);
      EXPECT_EQ(rect.right, right) << id;
      EXPECT_EQ(rect.top, 415);
      right = rect.left - 10;
    }
    // Counting up from BUTTON1 past the buttons in use relies on the three ids being consecutive:
    // with one button, BUTTON2 and BUTTON3 are checked.
    for (int id = IDC_RESULT_BUTTON1 + static_cast<int>(c.buttons.size()); id <= IDC_RESULT_BUTTON3; ++id)
      EXPECT_FALSE(Visible(page, id)) << id;
    // Focus starts on the rightmost button.
    EXPECT_EQ(GetFocus(), Control(page, IDC_RESULT_BUTTON1));
    for (const auto& [id, wparam] : c.choices) {
      // Steps are cleared before each click, so only that click's choice can match.
      host.steps.clear();
      ClickControl(page, id);
      EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepResultChoice, wparam); })) << id;
    }
    // The first button by keyboard alone.
    host.steps.clear();
    // Enter on the focused first button sends the same choice as clicking it.
    SetFocus(Control(page, IDC_RESULT_BUTTON1));
    test::PressKey(VK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepResultChoice, c.choices[0].second); }));
  }
}

TEST(ResultPage, AutomaticCleaningOffersTheListAndTheBoxesReachTheCleanUp) {
  ResultFigures figures;
  figures.filesScanned = 7;
  figures.infectedFiles = 2;
  figures.cleanedThreats = 0;
  // Two infected and none cleaned, with automatic cleaning, give state 2 and "Threats found".
  figures.cleanedAutomatically = true;
  figures.quarantineEmpty = false;
  figures.quarantineHasUnrestored = true;
  PageHost host;
  CResultDlg page;
  page.SetFigures(figures);
  ASSERT_TRUE(host.Open(page));
  Pump(300ms);
  EXPECT_EQ(page.state(), 2);
  EXPECT_EQ(test::WindowText(page.hwnd()), L"Threats found");
  EXPECT_FALSE(Visible(page, IDC_RESULT_BUTTON2)) << "no way back to a list that was skipped";
  // Instead, the Show list link posts kChoiceShowList.
  ASSERT_TRUE(Visible(page, IDC_RESULT_SHOW_LIST));
  ClickControl(page, IDC_RESULT_SHOW_LIST);
  EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepResultChoice, kChoiceShowList); }));

  // The uninstall and remove-quarantine boxes start unticked; one click ticks each, and the page
  // reports both for the close.
  EXPECT_FALSE(page.UninstallOnClose());
  ClickControl(page, IDC_RESULT_UNINSTALL);
  ClickControl(page, IDC_RESULT_REMOVE_QUARANTINE);
  Pump();
  EXPECT_TRUE(page.UninstallOnClose());
  EXPECT_TRUE(page.RemoveQuarantineOnClose());

  // After the threat list cleaned the rest, the main window adds its count and refreshes.
  page.AddCleanedThreats(2);
  page.SetQuarantineState(false, false);
  page.Refresh();
  Pump(300ms);
  EXPECT_EQ(test::WindowText(page.hwnd()), L"Threats found and cleaned");
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_CLEANED_VALUE)), L"2");
  EXPECT_FALSE(Visible(page, IDC_RESULT_REMOVE_QUARANTINE));
  test::SaveScreenshot(L"result_page_cleaned_automatically");
}

// Every shown control of the page is clear of every other: nothing is drawn over anything.
void ExpectNothingOverlaps(const CPageDlg& page) {
  // Only visible children count. Each pair is compared once, using rectangles looked up by the
  // control's id.
  std::vector<std::pair<int, RECT>> shown;
  for (HWND child = GetWindow(page.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const int id = GetDlgCtrlID(child);
    shown.emplace_back(id, RectInPage(page, id));
  }
  for (size_t a = 0; a < shown.size(); ++a) {
    for (size_t b = a + 1; b < shown.size(); ++b) {
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &shown[a].second, &shown[b].second))
          << "controls " << shown[a].first << " and " << shown[b].first << " overlap";
    }
  }
}

TEST(ResultPage, AFailedScanSaysWhyAndBackGoesToTheSettings) {
  ResultFigures figures;
  figures.failed = true;
  // ScannerNotCreated gives state 4, the caption "Scan failed", the status "Failed" and a sentence
  // of its own.
  figures.failure = ScanFailure::ScannerNotCreated;
  PageHost host;
  CResultDlg page;
  page.SetFigures(figures);
  ASSERT_TRUE(host.Open(page));
  Pump(300ms);
  test::SaveScreenshot(L"result_page_failed");
  EXPECT_EQ(page.state(), 4);
  EXPECT_EQ(test::WindowText(page.hwnd()), L"Scan failed");
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_STATUS_VALUE)), L"Failed");
  ASSERT_TRUE(Visible(page, IDC_RESULT_FAILURE_TEXT));
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_FAILURE_TEXT)), L"The scanning engine could not be started.");
  const RECT sentence = RectInPage(page, IDC_RESULT_FAILURE_TEXT);
  // The sentence sits below the status value, with room for at least one line.
  EXPECT_GE(sentence.top, RectInPage(page, IDC_RESULT_STATUS_VALUE).bottom);
  EXPECT_GT(sentence.bottom - sentence.top, 8) << "room for a line of text";
  // After a failure there is neither a list link nor an incomplete link, while the uninstall box
  // still shows.
  EXPECT_FALSE(Visible(page, IDC_RESULT_SHOW_LIST)) << "no threat list after a failed scan";
  EXPECT_FALSE(Visible(page, IDC_RESULT_NOT_FULLY_SCANNED));
  EXPECT_TRUE(Visible(page, IDC_RESULT_UNINSTALL));
  ExpectNothingOverlaps(page);
  // "Finish" at the right edge, "Back" beside it.
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_BUTTON1)), L"Finish");
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_BUTTON2)), L"Back");
  EXPECT_EQ(RectInPage(page, IDC_RESULT_BUTTON1).right, 540);
  EXPECT_EQ(RectInPage(page, IDC_RESULT_BUTTON2).right, RectInPage(page, IDC_RESULT_BUTTON1).left - 10);
  EXPECT_FALSE(Visible(page, IDC_RESULT_BUTTON3));
  EXPECT_EQ(GetFocus(), Control(page, IDC_RESULT_BUTTON1));
  // Back here sends kChoiceSettings rather than the threat list; Finish still sends kChoiceFinal.
  for (const auto& [id, choice] : {std::pair<int, WPARAM>{IDC_RESULT_BUTTON2, kChoiceSettings},
                                   std::pair<int, WPARAM>{IDC_RESULT_BUTTON1, kChoiceFinal}}) {
    host.steps.clear();
    ClickControl(page, id);
    EXPECT_TRUE(PumpUntil([&] { return Received(host, kStepResultChoice, choice); })) << id;
  }

  // The next scan's result on the same page: the sentence goes, everything is back in its place.
  ResultFigures clean;
  clean.filesScanned = 5;
  clean.quarantineEmpty = false;
  // The same page with new figures must undo the failure layout once it is refreshed.
  page.SetFigures(clean);
  page.Refresh();
  Pump(300ms);
  EXPECT_EQ(test::WindowText(page.hwnd()), L"No threats found");
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_STATUS_VALUE)), L"Finished");
  EXPECT_FALSE(Visible(page, IDC_RESULT_FAILURE_TEXT));
  EXPECT_FALSE(Visible(page, IDC_RESULT_BUTTON2));
  // With no sentence, the quarantine link returns to y 169.
  EXPECT_EQ(RectInPage(page, IDC_RESULT_QUARANTINE).top, 169);
}

// Reads the list of objects not fully scanned from a second thread while the page's thread runs
// the dialog, and closes it with `closeKey` (0: a click on Close).
struct IncompleteListSeen {
  std::wstring caption, closeLabel;
  std::vector<std::wstring> headers;
  std::vector<std::vector<std::wstring>> rows;
  // columnWidths sums the widths of all columns; usableWidth is the list's client width less 2.
  int columnWidths = 0, usableWidth = 0;
  bool reasonsWhole = true;  // the reason column is as wide as its widest text needs
  bool listHadFocus = false;
  bool closed = false;
};

// Everything is read while the dialog is open, before the close key or click. The page's thread
// pumps meanwhile, so the modal dialog keeps running.
IncompleteListSeen OpenIncompleteList(const CResultDlg& page, WORD closeKey, const wchar_t* screenshot) {
  IncompleteListSeen seen;
  // Atomic because the script thread sets it while this thread's PumpUntil polls it.
  std::atomic<bool> done{false};
  test::RunWithScript(
      [&] {
        HWND dialog = test::WaitForDialog(L"Objects not fully scanned");
        // If the dialog never appears, seen keeps its defaults, with closed false.
        if (dialog) {
          seen.caption = test::WindowText(dialog);
          seen.closeLabel = test::WindowText(GetDlgItem(dialog, IDCANCEL));
          HWND list = GetDlgItem(dialog, IDC_INCOMPLETE_LIST);
          seen.listHadFocus = test::FocusedWindowOf(dialog) == list;
          for (int column = 0; column < ColumnCount(list); ++column) {
            seen.headers.push_back(HeaderText(list, column));
            seen.columnWidths += ListView_GetColumnWidth(list, column);
          }
          RECT client{};
          GetClientRect(list, &client);
          seen.usableWidth = client.right - 2;
          for (int row = 0; row < ListView_GetItemCount(list); ++row) {
            seen.rows.emplace_back();
            for (int column = 0; column < ColumnCount(list); ++column) seen.rows.back().push_back(CellText(list, row, column));
            // The last cell of each row is the reason, checked against the width of column 2 with
            // 16 pixels of padding.
            const int needed = ListView_GetStringWidth(list, seen.rows.back().back().c_str()) + 16;
            seen.reasonsWhole = seen.reasonsWhole && ListView_GetColumnWidth(list, 2) >= needed;
          }
          if (screenshot) {
            // The screenshot waits 300 ms for the dialog to paint.
            test::Pump(300ms);
            test::SaveScreenshot(screenshot);
          }
          if (closeKey)
            test::PressKey(closeKey);
          else
            test::ClickAt(test::CentreOf(GetDlgItem(dialog, IDCANCEL)));
          seen.closed = test::WaitForDialogToClose(dialog);
        }
        done = true;
      },
      [&] {
        ClickControl(page, IDC_RESULT_NOT_FULLY_SCANNED);
        PumpUntil([&] { return done.load(); }, 30s);
      },
      {L"Objects not fully scanned"});
  return seen;
}

TEST(ResultPage, NotFullyScannedLinkOpensTheirListThatEscAndCloseEnd) {
  ResultFigures figures;
  figures.filesScanned = 12;
  figures.quarantineEmpty = false;
  figures.quarantineHasUnrestored = true;
  // Two objects: a zip stopped at a limit, and an encrypted member of another zip.
  figures.notFullyScanned.resize(2);
  figures.notFullyScanned[0].path = u"C:\\samples\\zeros.zip";
  figures.notFullyScanned[0].reason = qlxs::IncompleteReason::kLimit;
  figures.notFullyScanned[0].detail = u"the compression ratio limit (100:1)";
  figures.notFullyScanned[1].path = u"C:\\samples\\secret.zip";
  figures.notFullyScanned[1].member = u"secret.exe";
  figures.notFullyScanned[1].reason = qlxs::IncompleteReason::kEncrypted;
  PageHost host;
  CResultDlg page;
  page.SetFigures(figures);
  ASSERT_TRUE(host.Open(page));
  Pump(300ms);
  test::SaveScreenshot(L"result_page_not_fully_scanned");
  // The state stays as it is; the line comes below the values and the rest makes room.
  EXPECT_EQ(page.state(), 1);
  EXPECT_EQ(test::WindowText(page.hwnd()), L"No threats found");
  ASSERT_TRUE(Visible(page, IDC_RESULT_NOT_FULLY_SCANNED));
  EXPECT_EQ(test::WindowText(Control(page, IDC_RESULT_NOT_FULLY_SCANNED)), L"Not fully scanned: 2");
  const RECT link = RectInPage(page, IDC_RESULT_NOT_FULLY_SCANNED);
  // The link sits below the status value and above the quarantine link.
  EXPECT_GE(link.top, RectInPage(page, IDC_RESULT_STATUS_VALUE).bottom);
  EXPECT_GE(RectInPage(page, IDC_RESULT_QUARANTINE).top, link.bottom);
  EXPECT_FALSE(Visible(page, IDC_RESULT_FAILURE_TEXT));
  ExpectNothingOverlaps(page);

  const IncompleteListSeen byEsc = OpenIncompleteList(page, VK_ESCAPE, L"incomplete_objects_dialog");
  EXPECT_EQ(byEsc.caption, L"Objects not fully scanned");
  EXPECT_EQ(byEsc.closeLabel, L"Close");
  EXPECT_EQ(byEsc.headers, (std::vector<std::wstring>{L"Object", L"Archive member", L"Reason"}));
  // The limit reason reads "Limit reached: " followed by its detail. The encrypted one has no
  // detail and reads "Encrypted". The member column is empty for a whole file.
  const std::vector<std::vector<std::wstring>> rows = {
      {L"C:\\samples\\zeros.zip", L"", L"Limit reached: the compression ratio limit (100:1)"},
      {L"C:\\samples\\secret.zip", L"secret.exe", L"Encrypted"},
  };
  EXPECT_EQ(byEsc.rows, rows);
  EXPECT_EQ(byEsc.columnWidths, byEsc.usableWidth) << "the columns share the list's width";
  EXPECT_TRUE(byEsc.reasonsWhole);
  EXPECT_TRUE(byEsc.listHadFocus);
  EXPECT_TRUE(byEsc.closed) << "Esc closes the list";

  const IncompleteListSeen byClose = OpenIncompleteList(page, 0, nullptr);
  EXPECT_EQ(byClose.rows, rows);
  EXPECT_TRUE(byClose.closed) << "Close closes the list";
  // host.steps has not been cleared since the page opened, so nothing at all was posted to the
  // host.
  EXPECT_TRUE(host.steps.empty()) << "the list sends the main window nothing";

  // A failed scan that had objects it could not look into: the sentence, then the line.
  figures.failed = true;
  // A failed scan with the same incomplete objects puts the link below the failure sentence.
  figures.failure = ScanFailure::ScanBrokeOff;
  page.SetFigures(figures);
  page.Refresh();
  Pump(300ms);
  test::SaveScreenshot(L"result_page_failed_not_fully_scanned");
  EXPECT_EQ(test::WindowText(page.hwnd()), L"Scan failed");
  EXPECT_GE(RectInPage(page, IDC_RESULT_NOT_FULLY_SCANNED).top, RectInPage(page, IDC_RESULT_FAILURE_TEXT).bottom);
  ExpectNothingOverlaps(page);
}

// The restart choices as the main window carries them out, with the restart itself replaced.
TEST(ResultPage, RestartNowAndLaterWriteThePlanAndTheRegistration) {
  test::TempFolder folder;
  // A process-wide list of files to clean at restart; it is cleared again at the end so later
  // tests start empty.
  CmlLineScanner::PathsCleanedAtRestart() = {u"C:\\tree\\eicar.com", u"C:\\tree\\archive.zip"};
  ScanOptions options;
  options.detectUnwanted = true;
  options.scanArchives = true;
  ResultFigures figures;
  figures.infectedFiles = 2;
  figures.restartRequired = true;
  PageHost host;
  CResultDlg page;
  page.SetFigures(figures);
  ASSERT_TRUE(host.Open(page));
  for (const auto& [id, choice] : {std::pair<int, WPARAM>{IDC_RESULT_BUTTON1, kChoiceRestartNow},
                                   std::pair<int, WPARAM>{IDC_RESULT_BUTTON2, kChoiceRestartLater}}) {
    // The plan file is deleted before each round, so the check below reads this round's write.
    DeleteFileW((folder / L"qws2scanplan.txt").c_str());
    host.steps.clear();
    ClickControl(page, id);
    ASSERT_TRUE(PumpUntil([&] { return Received(host, kStepResultChoice, choice); }));
    // The page only posts the choice; the test then calls what the main window does for it.
    if (choice == kChoiceRestartNow) {
      g_restartRequests = 0;
      // The restart is requested exactly once, through the function passed in.
      EXPECT_TRUE(RestartNow(folder.path(), options, &CountRestartRequest));
      EXPECT_EQ(g_restartRequests, 1);
    } else {
      RestartLater(folder.path(), options);
    }
    // The first line lists the options as 1 or 0, with unwanted and archives set; the paths follow
    // one per line, in the list's order.
    EXPECT_EQ(test::ReadFileBytes(folder / L"qws2scanplan.txt"),
              "*options unwanted=1 unsafe=0 suspicious=0 archives=1 antistealth=0\n"
              "C:\\tree\\eicar.com\nC:\\tree\\archive.zip\n");
    RegKey runOnce;
    // Both choices register the test program itself under the current user's RunOnce key, with the
    // data RestartRunData builds from its path.
    ASSERT_EQ(runOnce.Open(HKEY_CURRENT_USER, kRunOnceKey, KEY_READ | KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(runOnce.ReadString(kRestartValueName, 2048),
              RestartRunData(test::BinFolder() + L"\\result_pages_test.exe"));
    // The value is deleted, so the next round checks a fresh write and nothing stays registered.
    EXPECT_EQ(runOnce.DeleteValue(kRestartValueName), ERROR_SUCCESS);
  }
  CmlLineScanner::PathsCleanedAtRestart().clear();
}

}  // namespace
}  // namespace qws
