// The scan page: runs the scan on a worker over the scan bridge, shows the target, the counters
// and the times as the scan reports them, takes on the threat look once something is found, and
// tells the main window how the scan ended; Stop asks the scan to end after the current object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/worker.h"
#include "engine/cml_line_scanner.h"
#include "targets/target_list.h"
#include "ui/latest_post.h"
#include "ui/page_dlg.h"
#include "ui/pages/banner_view.h"
#include "ui/pages/page_messages.h"
#include "ui/simple_controls.h"
#include "ui/square_button.h"
#include "ui/static_text.h"
#include "ui/ui_task.h"

namespace qws {

class CScanDlg : public CPageDlg {
 public:
  CScanDlg();
  ~CScanDlg() override;

  // The work folder below which the worker opens the scan bridge.
  void SetWorkFolder(const std::wstring& folder) { workFolder_ = folder; }
  // Handed over when the scan starts, before the refresh.
  void SetBanner(BannerRotator* banner) { banner_ = banner; }
  void SetBridge(std::shared_ptr<CmlLineScanner> bridge) { bridge_ = std::move(bridge); }
  void SetRequest(ScanRequest request) { request_ = std::move(request); }
  // The remembered duration of the last scan of these targets (100 ns units); none hides the line.
  void SetLastScanTime(std::optional<uint64_t> duration) { lastScanTime_ = duration; }
  // Starts the scan, which ends with kStepScanEnded to the main window.
  void Refresh() override;

  // From the start to the end of the scan (or to now while it runs), in 100 ns units: what the
  // main window stores as the last scan time and shows as the total.
  uint64_t ScanDuration() const;
  // The worker has not reported its end yet: the main window waits for it before it takes the
  // results.
  bool WorkerRunning() const { return workerRunning_; }
  // Asks the scan to end after the current object (the window is closing); no step follows
  // but the one of the scan's end.
  void StopScan();
  // The window ends: a worker still running is asked to stop and left to end by itself.
  void ReleaseWorker();
  // The counts as last reported, final once the worker has ended.
  const ScanFigures& figures() const { return figures_; }
  // How the scan ended, and why when it failed: Stopped once Stop was pressed, unless the
  // worker then reports that the scan failed; final once the worker has ended.
  ScanEnd end() const { return scanEnd_; }
  ScanFailure failure() const { return failure_; }
  bool threatLook() const { return threatLook_; }
  int progressShown() const { return progress_.pos(); }
  CBannerView& banner() { return bannerView_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;
  bool OnTimer(UINT_PTR id) override;
  void OnDraw(HDC dc) override;
  void OnDestroy() override;

 private:
  void OnProgress(const ScanProgress& progress);
  void OnWorkerEnded(const ScanOutcome& outcome);
  void ShowFigures();
  void ShowElapsed();
  void ShowThreatLook(bool threats);
  void PlaceRows();
  void OnStop();
  void End(ScanStep step, LPARAM failureCode);

  std::wstring workFolder_;
  BannerRotator* banner_ = nullptr;
  std::shared_ptr<CmlLineScanner> bridge_;
  ScanRequest request_;
  std::optional<uint64_t> lastScanTime_;
  TargetTexts targetTexts_;
  Worker worker_;
  bool workerRunning_ = false;
  bool stopPressed_ = false;
  ScanFigures figures_;
  ScanEnd scanEnd_ = ScanEnd::Finished;
  ScanFailure failure_ = ScanFailure::None;
  uitask::Alive alive_ = uitask::MakeAlive();
  std::shared_ptr<LatestPost<ScanProgress>> shown_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  bool threatLook_ = false;

  ScopedBitmap icon_;
  CStaticText status_;
  CProgressBar progress_;
  struct Row {
    CStaticText label, value;
  };
  Row target_, files_, infected_, time_, lastTime_, result_;
  CBannerView bannerView_;
  CSquareButton stop_;
};

}  // namespace qws
