// The engine update page: brings the engine's modules up to date on a worker, shows the bar as
// the update reports it and tells the main window how it ended; Stop asks the update to end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/worker.h"
#include "engine/cml_line_scanner.h"
#include "ui/latest_post.h"
#include "ui/page_dlg.h"
#include "ui/pages/banner_view.h"
#include "ui/simple_controls.h"
#include "ui/square_button.h"
#include "ui/static_text.h"
#include "ui/ui_task.h"

namespace qws {

class CUpdateDlg : public CPageDlg {
 public:
  CUpdateDlg();
  ~CUpdateDlg() override;

  // Handed over when the main window creates the page.
  void SetWorkFolder(const std::wstring& folder) { workFolder_ = folder; }
  // True when no modules of an earlier run were found.
  void SetFreshStart(bool freshStart) { freshStart_ = freshStart; }
  // Handed over when the update starts, before the refresh.
  void SetBanner(BannerRotator* banner) { banner_ = banner; }
  void SetBridge(std::shared_ptr<CmlLineScanner> bridge) { bridge_ = std::move(bridge); }
  // The user's own proxy, when switched on: the update then tries no other.
  void SetProxy(std::optional<Proxy> proxy) { proxy_ = std::move(proxy); }
  // Starts the update, which ends with kStepUpdateEnded to the main window once the worker has
  // returned.
  void Refresh() override;

  // The worker has not reported its end yet.
  bool WorkerRunning() const { return workerRunning_; }
  // Asks a running update to end; the page reports its end as for Stop.
  void StopUpdate();
  // The window ends: a worker still running is asked to stop and left to end by itself.
  void ReleaseWorker();
  int progressShown() const { return progress_.pos(); }
  CBannerView& banner() { return bannerView_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;

 private:
  void OnWorkerEnded(UpdateOutcome outcome);

  std::wstring workFolder_;
  bool freshStart_ = true;
  std::optional<Proxy> proxy_;
  BannerRotator* banner_ = nullptr;
  std::shared_ptr<CmlLineScanner> bridge_;
  Worker worker_;
  bool workerRunning_ = false;
  bool stopAsked_ = false;
  uitask::Alive alive_ = uitask::MakeAlive();
  std::shared_ptr<LatestPost<int32_t>> bar_;

  CStaticText status_;
  CProgressBar progress_;
  CStaticText note_;
  CBannerView bannerView_;
  CSquareButton stop_;
};

}  // namespace qws
