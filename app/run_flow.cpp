// The run of the main window from the settings page's Scan to the final page: extraction, the
// update, the scan, its results, the cleaning and the result page's choices.
#include "app/main_dialog.h"

#include "app/last_scan_entry.h"
#include "app/last_scan_time.h"
#include "app/restart.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/program_key.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "detect/detect_av.h"
#include "engine/cml_line_scanner.h"
#include "engine/library_extraction.h"
#include "engine/scan_report_mapping.h"
#include "report/scan_report_win.h"
#include "report/submission_client.h"
#include "targets/target_system_win.h"
#include "ui/banner_rotator.h"
#include "ui/pages/final_page.h"
#include "ui/pages/message_page.h"
#include "ui/pages/page_messages.h"
#include "ui/pages/quarantine_page.h"
#include "ui/pages/result_page.h"
#include "ui/pages/scan_choices_request.h"
#include "ui/pages/scan_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/threat_list_page.h"
#include "ui/pages/update_page.h"

namespace qws {

namespace {

// Below this the log notes the shortage; the run goes on.
constexpr uint64_t kFreeSpaceNote = 0x9600000;  // 150 MiB
constexpr unsigned kUpdateSpaceMegabytes = 150;

}  // namespace

void CQWS_v2Dlg::OnSettingsChosen() {
  if (!settings_ || !update_) return;
  if (GetFreeDiskSpace(workFolder_.path) < kFreeSpaceNote) WriteLog(L"Not enough free space on disk\n");
  const LibraryExtraction extraction = ExtractScannerLibrary(workFolder_.path.c_str());
  if (extraction == LibraryExtraction::Replaced) {
    // Nothing is loaded; Back leads to the settings page, as after a failed update.
    MessagePageContent content;
    content.title = LoadText(IDS_LIBRARY_REPLACED_TITLE);
    content.text = LoadText(IDS_LIBRARY_REPLACED_TEXT);
    content.leftLabel = LoadText(IDS_BACK);
    ShowMessage(content, MessageKind::UpdateFailed);
    return;
  }
  if (extraction != LibraryExtraction::Done) {
    WriteLog(L"ExtractQlxsApi failed\n");
    return;
  }
  if (banner_ && banner_->BannerCount() > 0) {
    banner_->SetActive(true);
    banner_->ShowCurrent();
  }
  update_->SetBanner(banner_.get());
  update_->SetBridge(updateBridge_);
  update_->SetProxy(proxySettings_.enabled ? std::optional<Proxy>(proxySettings_.proxy) : std::nullopt);
  ShowPage(update_);
  update_->Refresh();
  HidePage(settings_);
}

void CQWS_v2Dlg::OnUpdateEnded(UpdateStep step, UpdateFailure failure) {
  // The window was closed while the update ran: it ends now that the update has.
  if (closeAfterUpdate_) {
    CloseNow();
    return;
  }
  if (step == UpdateStep::Done) {
    StartScan(false);
    return;
  }
  if (step == UpdateStep::Back) {
    ShowPage(settings_);
    HidePage(update_);
    settings_->FocusScanButton();
    return;
  }
  if (step != UpdateStep::Failed) return;
  MessagePageContent content;
  content.title = LoadText(IDS_UPDATE_FAILED_TITLE);
  content.leftLabel = LoadText(IDS_BACK);
  switch (failure) {
    case UpdateFailure::DiskSpace:
      content.text = FormatCount(LoadText(IDS_NOT_ENOUGH_SPACE), kUpdateSpaceMegabytes);
      break;
    case UpdateFailure::EarlierModulesInUse:
      content.text = LoadText(IDS_CHECK_CONNECTION_TEXT);
      // The modules of an earlier update can still scan.
      if (g_engineBuild.load() >= 1) content.rightLabel = LoadText(IDS_USE_OLDER_DATABASE);
      break;
    case UpdateFailure::NoUsableModules:
      content.text = LoadText(IDS_CHECK_CONNECTION_TEXT);
      break;
    default:
      // An unknown reason keeps what the message page showed before.
      content = message_->content();
      break;
  }
  ShowMessage(content, MessageKind::UpdateFailed);
  HidePage(update_);
}

void CQWS_v2Dlg::StartScan(bool hideMessagePage) {
  const ScanChoices choices = settings_->Choices();
  scanRequest_ = ScanRequestOf(choices, WindowsTargetSystem());
  targetId_ = ToWide(MakeTargetId(ToU16(choices.targets)));
  scan_->SetBanner(banner_.get());
  scan_->SetBridge(scanBridge_);
  scan_->SetRequest(scanRequest_);

  const RegKey programKey = OpenProgramKeyForReading();
  scan_->SetLastScanTime(ReadLastScanTime(programKey.get(), targetId_, scanRequest_.options.scanArchives));

  ShowPage(scan_);
  scan_->Refresh();
  HidePage(hideMessagePage ? static_cast<CPageDlg*>(message_) : update_);
}

void CQWS_v2Dlg::OnScanEnded(ScanStep step) {
  // A scan that the close stopped reports an end of its own: the wait for it already runs,
  // and a stopped scan is no measure of how long the scan takes.
  if (messageKind_ == MessageKind::StoppingScan) return;
  stopWaitTicks_ = 0;
  stopWaitRunning_ = true;
  SetTimer(kStopWaitTimer, kStopWaitMilliseconds);
  scanEndKind_ = step;
  if (step != ScanStep::Finished) return;
  const std::wstring entry =
      ToWide(FormatLastScanEntry(ToU16(targetId_), scanRequest_.options.scanArchives, scan_->ScanDuration()));
  const RegKey programKey = OpenExistingProgramKey();
  StoreLastScanTime(programKey.get(), entry);
}

void CQWS_v2Dlg::OnStopWaitTick() {
  ++stopWaitTicks_;
  // The scan has come to rest when its worker has reported its end.
  const bool busy = scan_ && scan_->WorkerRunning();
  if (busy && stopWaitTicks_ <= kStopWaitMaxTicks) return;
  KillTimer(kStopWaitTimer);
  stopWaitTicks_ = 0;
  stopWaitRunning_ = false;
  if (messageKind_ == MessageKind::StoppingScan) {
    // The user closed the window during the scan: it closes once the scan has come to rest.
    SetTimer(kCloseAfterScanTimer, kCloseAfterScanMilliseconds);
    return;
  }
  if (banner_) banner_->Stop();
  TakeScanResults();
}

void CQWS_v2Dlg::TakeScanResults() {
  const ScanSummary summary = scanBridge_->CopySummary();
  threatList_->SetSummary(summary);
  threatList_->SetScanBridge(scanBridge_);
  threatList_->SetScanRequest(scanRequest_);
  threatList_->Refresh();
  quarantine_->SetScanBridge(scanBridge_);
  quarantine_->Refresh();

  const bool cleanAutomatically = scanRequest_.cleanMode == CleanMode::Automatic;
  const ScanFigures& counts = scan_->figures();
  const ScanEnd end = ScanEndOf();
  ResultFigures figures;
  figures.filesScanned = counts.filesScanned;
  figures.infectedFiles = counts.threatsFound;
  figures.cleanedThreats = counts.threatsCleaned;
  figures.stoppedByUser = end == ScanEnd::Stopped;
  figures.failed = end == ScanEnd::Failed;
  figures.failure = scan_->failure();
  figures.notFullyScanned = summary.incomplete;
  figures.scanDuration = static_cast<int64_t>(scan_->ScanDuration());
  figures.restartRequired = summary.restartRequired;
  figures.browserReinstallAdvised = summary.browserReinstallAdvised;
  figures.cleanedAutomatically = cleanAutomatically;
  figures.quarantineEmpty = scanBridge_->quarantine().records().empty();
  figures.quarantineHasUnrestored = scanBridge_->quarantine().HasUnrestoredRecord();
  result_->SetFigures(figures);
  result_->Refresh();

  // A failed scan is no list to clean from: its result page says why it failed.
  if (figures.failed || cleanAutomatically || figures.infectedFiles == 0)
    ShowPage(result_);
  else
    ShowPage(threatList_);
  HidePage(scan_);

  FillReport(summary);
  StartStatistics();
}

ScanEnd CQWS_v2Dlg::ScanEndOf() const {
  // The scan page knows how the scan ended once its worker has; a scan that did not come to rest
  // within the wait ends as its step said.
  if (!scan_->WorkerRunning()) return scan_->end();
  return scanEndKind_ == ScanStep::Failed ? ScanEnd::Failed : ScanEnd::Stopped;
}

void CQWS_v2Dlg::FillReport(const ScanSummary& summary) {
  ScanOutcome outcome;
  outcome.end = ScanEndOf();
  outcome.failure = scan_->failure();
  outcome.figures = scan_->figures();
  outcome.summary = summary;
  if (detector_) outcome.summary.compatibilityText += detector_->CompatibilityLines();
  FillScanReport(report_, scanRequest_, outcome, static_cast<int64_t>(scan_->ScanDuration()));
}

void CQWS_v2Dlg::StartStatistics() {
  // A submission of an earlier scan still sending keeps its own report and ends by itself.
  statistics_.Detach();
  statistics_.Start([report = std::make_shared<ScanReport>(report_)](std::stop_token) {
    BuildAndSubmitScanReport(*report, [](const std::string& bytes) { return SubmitReport(bytes); });
  });
}

void CQWS_v2Dlg::ShowQuarantineState() {
  const Quarantine& quarantine = scanBridge_->quarantine();
  result_->SetQuarantineState(quarantine.records().empty(), quarantine.HasUnrestoredRecord());
}

void CQWS_v2Dlg::OnThreatListDone(ThreatListStep step) {
  // The window was closed while the cleaning ran: it ends now that the cleaning has.
  if (messageKind_ == MessageKind::StoppingCleaning) {
    CloseNow();
    return;
  }
  if (step == ThreatListStep::Cleaned) {
    const ScanSummary summary = scanBridge_->CopySummary();
    result_->SetSummaryFlags(summary.restartRequired, summary.browserReinstallAdvised);
    result_->AddCleanedThreats(threatList_->threatsCleaned());
    quarantine_->Refresh();
    ShowQuarantineState();
    result_->Refresh();
  }
  ShowPage(result_);
  HidePage(threatList_);
}

void CQWS_v2Dlg::OnResultChoice(WPARAM choice) {
  switch (choice) {
    case kChoiceThreatList:
    case kChoiceShowList:
      ShowPage(threatList_);
      break;
    case kChoiceRestartNow:
      // The page stays while Windows restarts, and stays in use when it does not.
      RestartNow(workFolder_.path, scanRequest_.options);
      return;
    case kChoiceQuarantine:
      quarantine_->Refresh();
      ShowPage(quarantine_);
      break;
    case kChoiceRestartLater:
      RestartLater(workFolder_.path, scanRequest_.options);
      ShowPage(final_);
      final_->Refresh();
      break;
    case kChoiceSettings:
      // After a failed scan: the settings as they were, to try again. The next scan starts on a
      // bridge of its own, so that nothing of the failed one adds to its results, and the failed
      // engine is let go, so that the next Scan writes and loads the library afresh.
      scanBridge_->Close();
      scanBridge_ = std::make_shared<CmlLineScanner>();
      ShowPage(settings_);
      settings_->FocusScanButton();
      break;
    default:
      ShowPage(final_);
      final_->Refresh();
      break;
  }
  HidePage(result_);
}

void CQWS_v2Dlg::OnQuarantineBack() {
  quarantine_->Refresh();
  ShowQuarantineState();
  result_->Refresh();
  ShowPage(result_);
  HidePage(quarantine_);
}

void CQWS_v2Dlg::ShowStopping(unsigned title, MessageKind kind) {
  HidePage(closeConfirm_);
  closeConfirmShown_ = false;
  MessagePageContent content;
  content.title = LoadText(title);
  content.text = LoadText(IDS_TAKES_A_MOMENT);
  ShowMessage(content, kind);
}

}  // namespace qws
