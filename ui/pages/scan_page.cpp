/*
 * Runs one scan per Refresh on a worker thread and shows its progress. The worker calls the
 * bridge's OpenAndScan and hands each progress report to shown_, whose callback reaches OnProgress
 * only while the page's alive token exists. The outcome is posted back the same way. A 250 ms
 * timer of the page's own drives the elapsed-time line. Either OnStop or OnWorkerEnded calls End,
 * which stops the clock, stamps end_ and posts the scan step to the main window; the other path
 * only records the figures and the end. The threat look switches on at the first non-zero threat
 * count and stays on until the next Refresh.
 */
#include "ui/pages/scan_page.h"

#include <algorithm>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "engine/scan_progress.h"
#include "resources/resource_ids.h"
#include "targets/target_system_win.h"
#include "ui/gdi.h"
#include "ui/message_content.h"
#include "ui/pages/page_messages.h"

namespace qws {

namespace {

// The clock of "Total scan time:", the page's own; the scan reports everything else.
constexpr UINT_PTR kClockTimer = 1;
// Four ticks a second keep the whole-second duration no more than a quarter second behind the real
// elapsed time.
constexpr UINT kClockMilliseconds = 250;
// OnInitDialog gives the bar this range, and OnProgress clamps every reported percentage into it.
constexpr int kBarMaximum = 100;
constexpr uint64_t kTicksPerSecond = 10000000;  // system times count 100 ns

constexpr COLORREF kThreatColour = 0x003A43E1;
constexpr COLORREF kBarColour = 0x00D29A2A;
constexpr COLORREF kThreatBarColour = 0x003642E0;
constexpr COLORREF kBarBackground = 0xDCDCDC;

// Visible rows stack kRowHeight apart from kRowsTop, so the result row sits at 106+5*22=216 when
// the last-time row is shown and at 194 when it is hidden.
constexpr int kRowsTop = 106, kRowHeight = 22, kLabelLeft = 59, kLabelRight = 214, kValueLeft = 220,
              kValueRight = 540;

// Joins the two 32-bit halves of the FILETIME into one 64-bit count of 100 ns intervals, the unit
// that start_, end_ and ScanDuration use.
uint64_t SystemTimeNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Changing only what changed keeps the 250 ms refresh from repainting every line.
void ShowText(CStaticText& control, const std::wstring& text) {
  if (control.Text() != text) control.SetText(text);
}

std::wstring DurationText(uint64_t seconds) { return ToWide(FormatScanDuration(seconds)); }

}  // namespace

CScanDlg::CScanDlg() : CPageDlg(IDD_SCAN_PAGE) {
  // The page changes its picture when threats are found, so it draws the icon itself.
  iconId_ = 0;
  // The callback holds only a weak reference to alive_, so a report that arrives after the page is
  // gone is dropped instead of calling into a destroyed object.
  shown_ = LatestPost<ScanProgress>::Make([this, alive = std::weak_ptr<const bool>(alive_)](ScanProgress progress) {
    if (alive.lock()) OnProgress(progress);
  });
}

// The destructor detaches the worker rather than waiting for it; ReleaseWorker also clears
// workerRunning_ so no late report is shown.
CScanDlg::~CScanDlg() { ReleaseWorker(); }

bool CScanDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  targetTexts_ = LoadTargetTexts();
  SetTitle(LoadText(IDS_SCANNING));
  status_.Attach(hwnd(), IDC_SCAN_STATUS);
  status_.Move({59, 60, 540, 80});
  progress_.Attach(hwnd(), IDC_SCAN_PROGRESS);
  progress_.Move({59, 86, 540, 93});
  progress_.SetRange(0, kBarMaximum);

  // The table ties each row's label and value controls to their ids and label text, so one loop
  // attaches all six; the values are filled later by Refresh and the reports.
  const struct {
    Row& row;
    int labelId, valueId;
    unsigned text;
  } rows[] = {
      {target_, IDC_SCAN_TARGET_LABEL, IDC_SCAN_TARGET_VALUE, IDS_TARGET_LABEL},
      {files_, IDC_SCAN_FILES_LABEL, IDC_SCAN_FILES_VALUE, IDS_FILES_SCANNED_LABEL},
      {infected_, IDC_SCAN_INFECTED_LABEL, IDC_SCAN_INFECTED_VALUE, IDS_INFECTED_FILES_LABEL},
      {time_, IDC_SCAN_TIME_LABEL, IDC_SCAN_TIME_VALUE, IDS_TOTAL_SCAN_TIME_LABEL},
      {lastTime_, IDC_SCAN_LAST_TIME_LABEL, IDC_SCAN_LAST_TIME_VALUE, IDS_LAST_SCAN_TIME_LABEL},
      {result_, IDC_SCAN_RESULT_LABEL, IDC_SCAN_RESULT_VALUE, IDS_CURRENT_RESULT_LABEL},
  };
  for (const auto& row : rows) {
    row.row.label.Attach(hwnd(), row.labelId);
    row.row.label.SetText(LoadText(row.text));
    row.row.value.Attach(hwnd(), row.valueId);
  }
  // A long path is cut with " ..." rather than wrapped out of its line.
  target_.value.SetEllipsis(true);

  bannerView_.AttachAt(hwnd(), IDC_SCAN_BANNER, {59, 250, 540, 400});
  stop_.Attach(hwnd(), IDC_SCAN_STOP);
  stop_.SetColours(kGreyScheme);
  stop_.SetText(LoadText(IDS_STOP));
  stop_.Move({465, 415, 540, 450});
  LayOutButtonRow({&stop_}, 540);

  // The page starts in the plain look; the rows are placed again by each Refresh, after
  // SetLastScanTime may have changed whether the last-time row appears.
  ShowThreatLook(false);
  PlaceRows();
  return true;
}

// With no remembered duration the last-time row is hidden and skipped, so the rows below it move
// up and leave no gap.
void CScanDlg::PlaceRows() {
  lastTime_.label.Show(lastScanTime_.has_value());
  lastTime_.value.Show(lastScanTime_.has_value());
  int top = kRowsTop;
  for (Row* row : {&target_, &files_, &infected_, &time_, &lastTime_, &result_}) {
    if (row == &lastTime_ && !lastScanTime_) continue;
    row->label.Move({kLabelLeft, top, kLabelRight, top + kRowHeight});
    row->value.Move({kValueLeft, top, kValueRight, top + kRowHeight});
    top += kRowHeight;
  }
}

void CScanDlg::ShowThreatLook(bool threats) {
  threatLook_ = threats;
  icon_ = LoadBlendImage(threats ? IDR_THREAT_ICON_PNG : IDR_SCAN_ICON_PNG);
  const COLORREF text = threats ? kThreatColour : RGB(0, 0, 0);
  infected_.value.SetTextColour(text);
  result_.value.SetTextColour(text);
  ShowText(result_.value, LoadText(threats ? IDS_THREAT_LIST_TITLE : IDS_NO_THREATS_FOUND));
  progress_.SetColours(kBarBackground, threats ? kThreatBarColour : kBarColour);
  RECT iconArea = {19, 10, 59, 50};
  // Only the icon square is invalidated, without erasing, so OnDraw blends the new image into it.
  InvalidateRect(hwnd(), &iconArea, FALSE);
}

void CScanDlg::Refresh() {
  bannerView_.ShowRotator(banner_);
  SetFocus(stop_.hwnd());
  // One scan at a time: a refresh while one runs only brings the page up.
  if (workerRunning_ || !bridge_) return;
  // Everything the last run left is reset before the worker starts: the figures are cleared, the
  // end becomes Finished and the failure None, so a stopped or failed previous run leaves no
  // trace.
  ShowThreatLook(false);
  ShowText(status_, LoadText(IDS_SCAN_IN_PROGRESS));
  ShowText(target_.value, L"");
  figures_ = {};
  scanEnd_ = ScanEnd::Finished;
  failure_ = ScanFailure::None;
  ShowFigures();
  ShowText(time_.value, DurationText(0));
  // The stored duration counts 100 ns units, so it is divided down to whole seconds: 1,234,567,890
  // ticks shows as 123 seconds.
  if (lastScanTime_) ShowText(lastTime_.value, DurationText(*lastScanTime_ / kTicksPerSecond));
  PlaceRows();
  progress_.SetPos(0);
  stop_.Enable(true);

  // start_ is stamped just before the worker starts and end_ is cleared, so ScanDuration measures
  // up to now until End stamps the end.
  stopPressed_ = false;
  start_ = SystemTimeNow();
  end_ = 0;
  workerRunning_ = true;
  // The bridge, folder, request and progress sink are captured by value, so the running scan does
  // not read the page's members; only the final post uses this, and only through PostWhileAlive.
  worker_.Start([bridge = bridge_, folder = workFolder_, request = request_, shown = shown_, this,
                 alive = std::weak_ptr<const bool>(alive_)](std::stop_token stop) {
    const ScanOutcome outcome =
        bridge->OpenAndScan(folder, request, [shown](const ScanProgress& progress) { shown->Offer(progress); }, stop);
    uitask::PostWhileAlive(alive, [this, outcome] { OnWorkerEnded(outcome); });
  });
  SetTimer(kClockTimer, kClockMilliseconds);
}

void CScanDlg::OnProgress(const ScanProgress& progress) {
  // Reports that arrive after the worker has ended are ignored, so a late report cannot overwrite
  // the final figures that OnWorkerEnded set.
  if (!workerRunning_) return;
  // Once Stop is pressed the bar stays where it was, while the target and the counts keep
  // updating.
  if (!stopPressed_) progress_.SetPos(std::clamp(progress.percent, 0, kBarMaximum));
  ShowText(target_.value, ToWide(TargetDisplayName(progress.currentObject, targetTexts_)));
  figures_ = progress.figures;
  ShowFigures();
}

void CScanDlg::OnWorkerEnded(const ScanOutcome& outcome) {
  workerRunning_ = false;
  figures_ = outcome.figures;
  ShowFigures();
  // A scan that could not run failed, even when Stop came first.
  if (outcome.end == ScanEnd::Failed || !stopPressed_) scanEnd_ = outcome.end;
  // The failure reason is kept only for a failed run; every other end clears it.
  failure_ = outcome.end == ScanEnd::Failed ? outcome.failure : ScanFailure::None;
  // Stop was pressed: the end was reported then.
  if (stopPressed_) return;
  if (outcome.end == ScanEnd::Failed) {
    End(ScanStep::Failed, outcome.failureCode);
    return;
  }
  // A finished scan fills the bar even when the last report showed less.
  progress_.SetPos(kBarMaximum);
  End(ScanStep::Finished, 0);
}

bool CScanDlg::OnTimer(UINT_PTR id) {
  if (id != kClockTimer) return false;
  ShowElapsed();
  return true;
}

void CScanDlg::ShowFigures() {
  ShowText(files_.value, std::to_wstring(figures_.filesScanned));
  // The flag lets the threat look switch on only once per run, so the icon is not reloaded on
  // every report.
  if (figures_.threatsFound > 0 && !threatLook_) ShowThreatLook(true);
  ShowText(infected_.value, std::to_wstring(figures_.threatsFound));
}

void CScanDlg::ShowElapsed() { ShowText(time_.value, DurationText(ElapsedSeconds(start_, SystemTimeNow()))); }

// This is the one end path for Stop, failure and a normal finish. The clock stops after a last
// update, then end_ is stamped and the step is posted with failureCode, which is 0 unless the scan
// failed.
void CScanDlg::End(ScanStep step, LPARAM failureCode) {
  KillTimer(kClockTimer);
  ShowElapsed();
  stop_.Enable(false);
  end_ = SystemTimeNow();
  PostScanEnded(hwnd(), step, failureCode);
}

// Returns 0 before any scan has started, and also when the clock does not move past start_, so the
// unsigned subtraction cannot wrap.
uint64_t CScanDlg::ScanDuration() const {
  if (start_ == 0) return 0;
  const uint64_t end = end_ ? end_ : SystemTimeNow();
  return end > start_ ? end - start_ : 0;
}

bool CScanDlg::OnCommand(int controlId, int code) {
  if (controlId == IDC_SCAN_STOP && code == BN_CLICKED) {
    OnStop();
    return true;
  }
  return false;
}

void CScanDlg::OnStop() {
  // Pressed once is enough: the step is sent once.
  if (!stop_.IsEnabled()) return;
  stopPressed_ = true;
  scanEnd_ = ScanEnd::Stopped;
  worker_.RequestStop();
  ShowText(status_, LoadText(IDS_STOPPING_SCAN_STATUS));
  End(ScanStep::Stopped, 0);
  // UpdateWindow paints the stopping status at once, without waiting for the message queue to go
  // idle.
  UpdateWindow(hwnd());
}

// Unlike OnStop, this leaves stopPressed_ and the controls alone, so the step still comes from
// OnWorkerEnded when the worker reports back.
void CScanDlg::StopScan() {
  if (workerRunning_) worker_.RequestStop();
}

void CScanDlg::ReleaseWorker() {
  workerRunning_ = false;
  worker_.Detach();
}

// The icon that ShowThreatLook last loaded is blended at 19,10, the same square it invalidates.
void CScanDlg::OnDraw(HDC dc) {
  CPageDlg::OnDraw(dc);
  BlendBitmap(dc, icon_.get(), 19, 10);
}

// Stops the clock timer with the window; the worker is left to ReleaseWorker and the destructor.
void CScanDlg::OnDestroy() { KillTimer(kClockTimer); }

}  // namespace qws
