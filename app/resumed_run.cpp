// The opening of a resumed run: the scan plan written before the restart is scanned and cleaned
// on the main thread, and the after-restart page shows the outcome.
#include "app/main_dialog.h"

#include "app/scan_plan_win.h"
#include "engine/cml_line_scanner.h"
#include "resources/resource_ids.h"
#include "targets/target_system_win.h"
#include "ui/pages/after_restart_page.h"

namespace qws {

namespace {

constexpr RECT kPageArea = {1, 60, 599, 510};

}  // namespace

void CQWS_v2Dlg::ResumedRun() {
  ScanPlan plan;
  if (ReadScanPlan(workFolder_.path, plan) != 0) ExitProcess(0);

  LoadProxySettings(proxySettings_);
  scanBridge_ = std::make_shared<CmlLineScanner>();
  const ScanRequest request = ResumedScanRequest(plan, WindowsTargetSystem());

  // The library files of the run before the restart are used once they are found to be the
  // program's own (restored when they are not); one that was replaced and cannot be restored is
  // not loaded, and the log says so.
  const ScanOutcome outcome = scanBridge_->OpenAndScan(workFolder_.path, request, {}, {});
  if (outcome.end == ScanEnd::Failed) ExitProcess(0);

  afterRestart_ = AddPage(std::make_unique<CAfterRestartDlg>(), true, kPageArea);
  afterRestart_->SetResults(outcome.summary, outcome.figures.threatsFound, outcome.figures.threatsCleaned);
  afterRestart_->Refresh();
  ShowPage(afterRestart_);
  afterRestart_->TakeFocus();
}

}  // namespace qws
