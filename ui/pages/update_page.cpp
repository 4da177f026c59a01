/*
 * Runs the engine update on a worker thread and shows its progress and end on the page. Refresh
 * starts the worker with a copy of the request; the bridge reports percentages, which bar_ passes
 * on to the progress bar. When Update returns, the worker posts OnWorkerEnded, which turns the
 * outcome into a step and a failure and posts them to the main window. workerRunning_ keeps a
 * second update from starting and makes late reports be ignored; stopAsked_, set by StopUpdate,
 * overrides whatever outcome the worker returns. Both callbacks hold only a weak copy of alive_,
 * so they do nothing once the page is destroyed.
 */
#include "ui/pages/update_page.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "resources/resource_ids.h"
#include "ui/message_content.h"
#include "ui/pages/page_messages.h"

namespace qws {

namespace {

// The bar's range; reported percentages are clamped to it.
constexpr int kBarMaximum = 100;

struct UpdateEnd {
  UpdateStep step;
  UpdateFailure failure;
};

// A Stopped outcome maps to Back with no failure, the same end as pressing Stop. NoUsableModules,
// and any value not listed, falls through to the last return.
UpdateEnd EndOf(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::Updated: return {UpdateStep::Done, UpdateFailure::None};
    case UpdateOutcome::NoDiskSpace: return {UpdateStep::Failed, UpdateFailure::DiskSpace};
    case UpdateOutcome::EarlierModulesInUse: return {UpdateStep::Failed, UpdateFailure::EarlierModulesInUse};
    case UpdateOutcome::Stopped: return {UpdateStep::Back, UpdateFailure::None};
    case UpdateOutcome::NoUsableModules: break;
  }
  return {UpdateStep::Failed, UpdateFailure::NoUsableModules};
}

}  // namespace

CUpdateDlg::CUpdateDlg() : CPageDlg(IDD_UPDATE_PAGE) {
  iconId_ = IDR_UPDATE_ICON_PNG;
  // The weak copy fails once the page is destroyed, and workerRunning_ turns false after
  // OnWorkerEnded or ReleaseWorker, so late reports change nothing. A report of 130 is shown as
  // 100.
  bar_ = LatestPost<int32_t>::Make([this, alive = std::weak_ptr<const bool>(alive_)](int32_t percent) {
    if (alive.lock() && workerRunning_) progress_.SetPos(std::min(percent, kBarMaximum));
  });
}

// The worker is detached rather than waited for; the end it posts later is skipped because alive_
// goes with the page.
CUpdateDlg::~CUpdateDlg() { ReleaseWorker(); }

bool CUpdateDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  SetTitle(LoadText(IDS_INITIALIZATION));
  status_.Attach(hwnd(), IDC_UPDATE_STATUS);
  status_.Move({59, 60, 540, 80});
  status_.SetText(LoadText(IDS_DOWNLOADING_DATABASE));
  progress_.Attach(hwnd(), IDC_UPDATE_PROGRESS);
  progress_.Move({59, 86, 540, 93});
  progress_.SetRange(0, kBarMaximum);
  progress_.SetColours(0xDCDCDC, 0xD29A2A);
  note_.Attach(hwnd(), IDC_UPDATE_NOTE);
  note_.Move({59, 104, 540, 164});
  note_.SetText(LoadText(IDS_EARLIER_RUN_NOTE));
  note_.Show(false);
  bannerView_.AttachAt(hwnd(), IDC_UPDATE_BANNER, {59, 172, 540, 402});
  stop_.Attach(hwnd(), IDC_UPDATE_STOP);
  stop_.SetColours(kGreyScheme);
  stop_.SetText(LoadText(IDS_STOP));
  stop_.Move({465, 415, 540, 450});
  LayOutButtonRow({&stop_}, 540);
  return true;
}

void CUpdateDlg::Refresh() {
  note_.Show(!freshStart_);
  bannerView_.ShowRotator(banner_);
  SetFocus(stop_.hwnd());
  // One update at a time: a refresh while one runs only brings the page up.
  if (workerRunning_ || !bridge_) return;
  progress_.SetPos(0);
  stop_.Enable(true);
  stopAsked_ = false;
  workerRunning_ = true;
  // The worker gets its own copy of the request and of the bridge pointer, so it never reads the
  // page's fields while it runs.
  const UpdateRequest request{workFolder_, freshStart_, proxy_};
  worker_.Start([bridge = bridge_, request, bar = bar_, this, alive = std::weak_ptr<const bool>(alive_)](
                    std::stop_token stop) {
    const UpdateOutcome outcome = bridge->Update(request, [bar](int32_t percent) { bar->Offer(percent); }, stop);
    // OnWorkerEnded touches the controls, so it is posted to the UI thread rather than called
    // here.
    uitask::PostWhileAlive(alive, [this, outcome] { OnWorkerEnded(outcome); });
  });
}

void CUpdateDlg::OnWorkerEnded(UpdateOutcome outcome) {
  workerRunning_ = false;
  stop_.Enable(false);
  // Stop was pressed (or the window is closing): whatever the update came to, the user asked
  // to go back.
  const UpdateEnd end = stopAsked_ ? UpdateEnd{UpdateStep::Back, UpdateFailure::None} : EndOf(outcome);
  // The last report may stop short of 100, so a finished update fills the bar.
  if (end.step == UpdateStep::Done) progress_.SetPos(kBarMaximum);
  PostUpdateEnded(hwnd(), end.step, end.failure);
}

bool CUpdateDlg::OnCommand(int controlId, int code) {
  if (controlId == IDC_UPDATE_STOP && code == BN_CLICKED) {
    // Once a stop has been asked, or when no update runs, the disabled button ignores clicks.
    if (stop_.IsEnabled()) StopUpdate();
    return true;
  }
  return false;
}

void CUpdateDlg::StopUpdate() {
  if (!workerRunning_) return;
  stopAsked_ = true;
  stop_.Enable(false);
  worker_.RequestStop();
}

void CUpdateDlg::ReleaseWorker() {
  // With the flag cleared, the bar callback ignores further reports.
  workerRunning_ = false;
  worker_.Detach();
}

}  // namespace qws
