// The threat list page: one checked row per target and threat name, the cleaning of the chosen
// rows on a worker thread, and the list's export to the clipboard or a text file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/worker.h"
#include "engine/scan_request.h"
#include "report/scan_summary.h"
#include "report/threat_rows.h"
#include "ui/check_box.h"
#include "ui/list_tool_tip.h"
#include "ui/page_dlg.h"
#include "ui/simple_controls.h"
#include "ui/square_button.h"
#include "ui/ui_task.h"

namespace qws {

class CmlLineScanner;

class CThreatListDlg : public CPageDlg {
 public:
  CThreatListDlg();
  ~CThreatListDlg() override;

  // Handed over by the main window when the scan has ended, before Refresh: the bridge, the
  // scan's request (whose options the cleaning keeps) and its results.
  void SetScanBridge(std::shared_ptr<CmlLineScanner> bridge) { bridge_ = std::move(bridge); }
  void SetScanRequest(const ScanRequest& request) { request_ = request; }
  void SetSummary(const ScanSummary& summary) { summary_ = summary; }
  // Builds the rows from the summary copy, all unchecked.
  void Refresh() override;

  // Threats cleaned by the last cleaning run (read after kStepThreatListDone with 1).
  uint32_t threatsCleaned() const { return threatsCleaned_; }
  const ScanSummary& summary() const { return summary_; }
  const std::vector<ThreatListItem>& items() const { return items_; }
  bool RowChecked(int row) const;
  // Checked when every row is, in its warning look when only some are.
  const CCheckBox& selectAll() const { return selectAll_; }
  // The cleaning worker has not reported its end yet.
  bool cleaningRunning() const { return cleaning_; }
  // Asks a running cleaning to end after its current object; its end is reported as usual.
  void StopCleaning();
  // The window ends: a cleaning still running is asked to stop and left to end by itself.
  void ReleaseWorker();
  // What "Copy to clipboard" and "Save to text file..." write.
  std::wstring ExportText() const;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;

 private:
  // What the cleaning worker reports after each step: its own copy of the items, and the
  // results of the bridge after a cleaning scan.
  struct CleaningStep {
    int row = -1;
    std::vector<ThreatListItem> items;
    std::optional<ScanSummary> summary;
    bool uncheck = false;
  };
  // Given to the worker when it starts; only the worker touches it while it runs.
  struct CleaningJob {
    std::vector<int> rows;
    std::vector<ThreatListItem> items;
    std::u16string working;
    ScanRequest request;
  };

  void FillList();
  void SyncRowCount();
  void FitColumns();
  void UpdateSelectionControls();
  void SetAllChecks(bool checked);
  void StartCleaning(bool all);
  // The worker's body: posts each step, returns how many threats it cleaned.
  static uint32_t RunCleaning(CmlLineScanner& bridge, CleaningJob job, std::stop_token stop,
                              const std::function<void(CleaningStep)>& publish);
  void TakeCleaningStep(CleaningStep step);
  void OnCleaningEnded(uint32_t cleaned);
  void CopyToClipboard() const;
  void SaveToFile();
  std::wstring RowToolTip(int row) const;

  std::shared_ptr<CmlLineScanner> bridge_;
  ScanRequest request_;
  ScanSummary summary_;
  std::vector<ThreatListItem> items_;
  uint32_t threatsCleaned_ = 0;
  bool columnsMade_ = false;
  bool settingChecks_ = false;

  Worker worker_;
  bool cleaning_ = false;
  uitask::Alive alive_ = uitask::MakeAlive();

  HWND list_ = nullptr;
  CListToolTip tip_;
  CCheckBox selectAll_;
  CButtonLink copy_;
  CButtonLink save_;
  CButtonLink doNotClean_;
  CSquareButton cleanAll_;
  CSquareButton cleanSelected_;
};

}  // namespace qws
