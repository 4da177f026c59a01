// The program's one top-level window: owns the run and shows one page at a time.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/relaunch_plan.h"
#include "base/scoped_handle.h"
#include "base/work_folder.h"
#include "base/worker.h"
#include "engine/scan_outcome.h"
#include "engine/scan_request.h"
#include "net/proxy_settings.h"
#include "report/scan_report.h"
#include "ui/dialog.h"
#include "ui/image_controls.h"
#include "ui/message_content.h"
#include "ui/pages/page_messages.h"
#include "ui/wnd_shadow.h"

namespace qws {

class CPageDlg;
class CEulaDlg;
class CMessageDlg;
class CFinalDlg;
class CAfterRestartDlg;
class CSettingsDlg;
class CUpdateDlg;
class CScanDlg;
class CThreatListDlg;
class CResultDlg;
class CQuarantineDlg;
class CDetectAVWrapper;
class CmlLineScanner;
class BannerRotator;

class CQWS_v2Dlg : public CDialog {
 public:
  CQWS_v2Dlg();
  ~CQWS_v2Dlg() override;

  // Runs the dialog modally; returns when it has ended.
  void DoModal();

  void RelaunchSelf(RelaunchMode mode);
  void CloseNow();

  // Whether the page on screen offers help (F1).
  bool CurrentPageHasHelp() const { return currentPageHasHelp_; }

  bool termsAccepted = false;
  bool resumedAfterRestart = false;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;
  bool OnClose() override;
  bool OnTimer(UINT_PTR id) override;
  bool HasOwnPainting() const override { return true; }
  void OnDraw(HDC dc) override;
  bool OnLButtonDown(POINT point) override;
  void OnActivate(bool active) override;
  std::optional<LRESULT> OnUserMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  // The wait for a scan to come to rest: 400 ticks of 250 ms.
  static constexpr UINT_PTR kStopWaitTimer = 7;
  static constexpr UINT kStopWaitMilliseconds = 250;
  static constexpr int kStopWaitMaxTicks = 400;
  // After a scan stopped for closing has come to rest.
  static constexpr UINT_PTR kCloseAfterScanTimer = 8;
  static constexpr UINT kCloseAfterScanMilliseconds = 2000;

  void InitLook();
  // The opening of a run started with "RESETSTART": scans and cleans the objects of the scan
  // plan before the window shows, then shows the after-restart page. Ends the process at once
  // when there is no plan or the engine cannot be opened.
  void ResumedRun();
  // Creates the page hidden at `area`; pages without help are skipped by F1.
  template <typename Page>
  Page* AddPage(std::unique_ptr<Page> page, bool hasHelp, const RECT& area) {
    Page* added = page.get();
    PlacePage(std::move(page), hasHelp, area);
    return added;
  }
  void PlacePage(std::unique_ptr<CPageDlg> page, bool hasHelp, const RECT& area);

  // Makes `page` the visible page and returns the page that was current; the caller hides the
  // page it leaves.
  CPageDlg* ShowPage(CPageDlg* page);
  void HidePage(CPageDlg* page);
  void ShowMessage(const MessagePageContent& content, MessageKind kind);

  void OnDeclineAsked(const MessagePageContent* content);
  void OnMessageAnswered(WPARAM button, LPARAM lparam);
  void OnCloseConfirmAnswered(int button);
  void OnNewVersionDownloaded(bool downloaded, unsigned megabytesMissing);
  void ShowSettings(bool refresh);

  // The run: settings chosen, update, scan, results, cleaning, the result page's choices.
  void OnSettingsChosen();
  void OnUpdateEnded(UpdateStep step, UpdateFailure failure);
  void StartScan(bool hideMessagePage);
  void OnScanEnded(ScanStep step);
  void OnStopWaitTick();
  void TakeScanResults();
  // How the scan ended, as the result page and the report tell it.
  ScanEnd ScanEndOf() const;
  void FillReport(const ScanSummary& summary);
  void StartStatistics();
  void ShowQuarantineState();
  void OnThreatListDone(ThreatListStep step);
  void OnResultChoice(WPARAM choice);
  void OnQuarantineBack();
  // The message page while the program waits for a worker to stop before it closes.
  void ShowStopping(unsigned title, MessageKind kind);
  // Asks the workers to stop and releases both bridges: a worker that has not ended is left to
  // end by itself with what it holds. Nothing may be deleted from the work folder before,
  // because the library files are in use until then.
  void StopWorkAndReleaseEngines();

  ScopedHandle singleInstanceMutex_;
  CPageDlg* currentPage_ = nullptr;
  bool closeConfirmShown_ = false;
  bool currentPageHasHelp_ = false;
  bool pendingSelfUpdate_ = false;
  MessageKind messageKind_ = MessageKind::None;
  MessageKind savedMessageKind_ = MessageKind::None;
  ProxySettings proxySettings_;
  WorkFolder workFolder_;

  // The look: background, logo, footer, the frame by activation, the window buttons, shadow.
  ScopedIcon bigIcon_;
  ScopedIcon smallIcon_;
  ScopedBitmap background_;
  ScopedBitmap logo_;
  ScopedBitmap footer_;
  bool imagesReady_ = false;
  bool active_ = false;
  CHoverButton close_;
  CHoverButton minimise_;
  CWndShadow shadow_;

  // Used by the settings page and the report: it outlives the pages.
  std::unique_ptr<CDetectAVWrapper> detector_;
  // Every page is created once and lives as long as the window.
  std::vector<std::unique_ptr<CPageDlg>> pages_;
  std::vector<const CPageDlg*> pagesWithoutHelp_;
  CFinalDlg* final_ = nullptr;
  CMessageDlg* closeConfirm_ = nullptr;
  CMessageDlg* message_ = nullptr;
  CSettingsDlg* settings_ = nullptr;
  CEulaDlg* terms_ = nullptr;
  CAfterRestartDlg* afterRestart_ = nullptr;
  CUpdateDlg* update_ = nullptr;
  CScanDlg* scan_ = nullptr;
  CThreatListDlg* threatList_ = nullptr;
  CResultDlg* result_ = nullptr;
  CQuarantineDlg* quarantine_ = nullptr;

  // Shared with the workers of the pages, which use them while they run.
  std::shared_ptr<CmlLineScanner> updateBridge_;
  std::shared_ptr<CmlLineScanner> scanBridge_;
  // Started when the window opens; the update and scan pages show its images.
  std::unique_ptr<BannerRotator> banner_;
  // The last run's report; the statistics worker sends a copy of its own.
  ScanReport report_;
  Worker statistics_;

  // No modules of an earlier run were found when the window opened.
  bool freshStart_ = true;
  // What the settings page asked for when the scan started.
  ScanRequest scanRequest_;
  std::wstring targetId_;
  ScanStep scanEndKind_ = ScanStep::Finished;
  int stopWaitTicks_ = 0;
  bool stopWaitRunning_ = false;
  // Close was confirmed while the update ran: the window closes when it has ended.
  bool closeAfterUpdate_ = false;
  bool closing_ = false;
};

}  // namespace qws
