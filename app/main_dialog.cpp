/*
 * The program's main window: it creates every page hidden at start-up, shows one at a time, and
 * turns the step messages posted by the pages into the next page or action through OnUserMessage.
 * currentPage_ is the page to return to, while closeConfirmShown_ and messageKind_ (with
 * savedMessageKind_ as the kind under an open close question) decide what a close request or a
 * message answer does. A close that must wait for a scan, cleaning or update goes through a
 * stopping message and a timer or the worker's end before CloseNow. CloseNow reads the result
 * boxes, releases the workers and bridges, waits, removes files through RemoveOnClose and only
 * then ends the dialog.
 */
#include "app/main_dialog.h"

#include <shlobj.h>

#include <algorithm>
#include <chrono>

#include "app/close_removals.h"
#include "app/qws_app.h"
#include "app/scan_plan.h"
#include "app/shell_start.h"
#include "base/elevation.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "detect/detect_av.h"
#include "engine/cml_line_scanner.h"
#include "net/small_downloads.h"
#include "resources/resource_ids.h"
#include "ui/banner_rotator.h"
#include "ui/dialogs/target_selection_dialog.h"
#include "ui/font_list.h"
#include "ui/gdi.h"
#include "ui/page_dlg.h"
#include "ui/pages/after_restart_page.h"
#include "ui/pages/final_page.h"
#include "ui/pages/message_page.h"
#include "ui/pages/page_messages.h"
#include "ui/pages/quarantine_page.h"
#include "ui/pages/result_page.h"
#include "ui/pages/scan_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/terms_page.h"
#include "ui/pages/threat_list_page.h"
#include "ui/pages/update_page.h"
#include "ui/png_image.h"
#include "ui/ui_task.h"
#include "ui/window.h"

namespace qws {

namespace {

// Named mutex whose earlier existence marks a running instance; a resumed run never creates it.
constexpr wchar_t kMutexName[] = L"QWS_v2 is running";
constexpr wchar_t kCaption[] = L"Quellix WebSweep";
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 560;
// Pages are placed at (1, 60), 598 by 450.
constexpr RECT kPageArea = {1, 60, 599, 510};
constexpr COLORREF kFrameActive = 0xBFBCB7;
constexpr COLORREF kFrameInactive = 0xDFDDDB;
// Clicks less than 50 pixels from the top move the window as its caption would; lower clicks go to
// normal handling.
constexpr int kDragStripHeight = 50;
// The final page reaches y 558 of the 560-pixel window, 48 pixels lower than kPageArea, so it
// covers the footer drawn at y 526.
constexpr RECT kFinalPageArea = {1, 60, 599, 558};
// Timer id shared with OnTimer; it must differ from kStopWaitTimer (7) and kCloseAfterScanTimer
// (8).
constexpr UINT_PTR kFocusTimer = 6;
constexpr UINT kFocusDelayMilliseconds = 250;
// How long the end of the window waits for the statistics submission before it leaves it to
// end by itself with its own report.
constexpr std::chrono::milliseconds kStatisticsWait{5000};
// The loader lets go of the library files a moment after they are unloaded.
constexpr DWORD kLibraryFilesReleaseMilliseconds = 1000;

// A folder holds at least one file (not counting subfolders).
bool HoldsAFile(const std::wstring& folder) {
  // The "\*" pattern lists every entry; "." and ".." carry the directory attribute and so never
  // count as files.
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  // A folder that does not exist or cannot be listed gives no handle and counts as holding no
  // file.
  if (!find) return false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  } while (FindNextFileW(find.get(), &found));
  return false;
}

}  // namespace

CQWS_v2Dlg::CQWS_v2Dlg() : CDialog(IDD_MAIN_DIALOG) {}

// Also asks the workers to stop when the dialog ended without CloseNow; the statistics worker gets
// up to 5 seconds and is detached after that.
CQWS_v2Dlg::~CQWS_v2Dlg() {
  StopWorkAndReleaseEngines();
  if (!statistics_.WaitFor(kStatisticsWait)) statistics_.Detach();
}

void CQWS_v2Dlg::DoModal() {
  // Workers reach the window through the posted-task channel, open while the window is.
  uitask::Initialize();
  // Between Initialize and Destroy, tasks posted by workers reach the window; both are tied to the
  // dialog's lifetime.
  CDialog::DoModal(nullptr);
  uitask::Destroy();
  FontList::Process().Clear();
}

INT_PTR CQWS_v2Dlg::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // F1 goes to the application, which opens the help page only while CurrentPageHasHelp is true.
  if (message == WM_HELP) {
    TheApp().OnHelp();
    return TRUE;
  }
  return CDialog::DialogProc(message, wparam, lparam);
}

// Step handlers check their page pointer first: a resumed run or the another-instance path never
// creates those pages, so their messages are dropped. Unknown messages return nullopt and go to
// the base dialog.
std::optional<LRESULT> CQWS_v2Dlg::OnUserMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kMsgGetBackground:
      // The handle stays owned by background_; the caller only borrows it.
      return reinterpret_cast<LRESULT>(background_.get());
    case kStepShowMessage:
      OnDeclineAsked(reinterpret_cast<const MessagePageContent*>(lparam));
      return 0;
    case kStepMessageAnswered:
      OnMessageAnswered(wparam, lparam);
      return 0;
    case kStepTermsAccepted:
      // PlanRelaunch gives no start when no elevation is needed, and RelaunchSelf then shows the
      // settings page directly.
      RelaunchSelf(RelaunchMode::Elevate);
      return 0;
    case kStepNewVersionDone:
      // wparam 1 means the new version arrived; lparam carries the missing megabytes, 0 when the
      // cause was not space.
      OnNewVersionDownloaded(wparam == 1, static_cast<unsigned>(lparam));
      return 0;
    case kMsgSettingsChosen:
      OnSettingsChosen();
      return 0;
    case kStepUpdateEnded:
      if (update_) OnUpdateEnded(static_cast<UpdateStep>(wparam), static_cast<UpdateFailure>(lparam));
      return 0;
    case kStepScanEnded:
      if (scan_) OnScanEnded(static_cast<ScanStep>(wparam));
      return 0;
    case kStepThreatListDone:
      if (threatList_) OnThreatListDone(static_cast<ThreatListStep>(wparam));
      return 0;
    case kStepResultChoice:
      if (result_) OnResultChoice(wparam);
      return 0;
    case kStepQuarantineBack:
      if (quarantine_) OnQuarantineBack();
      return 0;
    case kStepAfterRestartFinished:
      if (afterRestart_) {
        // The final page is shown before the after-restart page is hidden, so the area is never
        // blank between them.
        ShowPage(final_);
        HidePage(afterRestart_);
        final_->Refresh();
      }
      return 0;
    default:
      return std::nullopt;
  }
}

bool CQWS_v2Dlg::OnLButtonDown(POINT point) {
  if (point.y >= kDragStripHeight) return false;
  // Releasing the capture first lets the system run its own move loop from the faked caption
  // click.
  ReleaseCapture();
  SendMessageW(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return true;
}

void CQWS_v2Dlg::OnActivate(bool active) {
  // The frame colour depends on activation, so the whole window is repainted.
  active_ = active;
  Invalidate();
}

void CQWS_v2Dlg::OnDraw(HDC dc) {
  const RECT client = ClientRect();
  FillSolid(dc, client, RGB(255, 255, 255));
  // Premultiplying a second time would multiply the colours again and darken the images, hence the
  // one-time flag.
  if (!imagesReady_) {
    PremultiplyAlpha(logo_.get());
    PremultiplyAlpha(footer_.get());
    imagesReady_ = true;
  }
  DrawBitmap(dc, background_.get(), 0, 0);
  BlendBitmap(dc, logo_.get(), 20, 18);
  BlendBitmap(dc, footer_.get(), 60, 526);
  ScopedBrush frame(CreateSolidBrush(active_ ? kFrameActive : kFrameInactive));
  // Pages span x 1 to 599 and start at y 60, so the one-pixel frame on the window's edge stays
  // visible around them.
  FrameRect(dc, &client, frame.get());
}

void CQWS_v2Dlg::InitLook() {
  // Sets the size only; SWP_NOMOVE keeps the position chosen for the dialog.
  SetWindowPos(hwnd(), nullptr, 0, 0, kWindowWidth, kWindowHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowTextW(hwnd(), kCaption);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Each icon is loaded at the size the system metrics ask for, and the Scoped holders keep them
  // alive while the window uses them.
  bigIcon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0)));
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

  background_ = LoadPngImage(instance, IDR_BACKGROUND_PNG);
  logo_ = LoadPngImage(instance, IDR_LOGO_PNG);
  footer_ = LoadPngImage(instance, IDR_FOOTER_PNG);
  AppendMainWindowFonts();

  close_.Attach(hwnd(), IDC_CLOSE_BUTTON);
  close_.Move({564, 10, 580, 29});
  close_.SetImage(IDR_CLOSE_BUTTON_PNG);
  close_.SetToolTip(LoadText(IDS_CLOSE));
  minimise_.Attach(hwnd(), IDC_MINIMIZE_BUTTON);
  minimise_.Move({533, 10, 559, 29});
  minimise_.SetImage(IDR_MINIMIZE_BUTTON_PNG);

  // The shadow is created only when its class could be set up.
  if (CWndShadow::Initialise(instance)) shadow_.Create(hwnd());

}

void CQWS_v2Dlg::PlacePage(std::unique_ptr<CPageDlg> page, bool hasHelp, const RECT& area) {
  CPageDlg* placed = page.get();
  // The page goes into pages_ before its window is created, so it stays owned even when
  // CreateModeless fails; such a page is neither moved nor hidden.
  pages_.push_back(std::move(page));
  if (!placed->CreateModeless(hwnd())) return;
  // Width and height come from the corners: kPageArea gives 599 − 1 = 598 by 510 − 60 = 450.
  SetWindowPos(placed->hwnd(), nullptr, area.left, area.top, area.right - area.left,
               area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
  placed->Show(false);
  if (!hasHelp) pagesWithoutHelp_.push_back(placed);
}

bool CQWS_v2Dlg::OnInitDialog() {
  InitLook();

  // The final page is created first, since every path, the resumed run and the another-instance
  // message included, may end on it.
  final_ = AddPage(std::make_unique<CFinalDlg>(), false, kFinalPageArea);

  // From here on the diagnostic log is written to the temporary-files folder.
  wchar_t temp[1024] = L"";
  // GetTempPathW returns the length without the terminator, 0 on failure, or the needed size when
  // 1023 characters are too few; both of the last two fall back to the current directory.
  const DWORD tempLength = GetTempPathW(1023, temp);
  SetLogFolder(tempLength > 0 && tempLength < 1023 ? std::wstring(temp) : std::wstring(L"."));

  workFolder_ = DetermineWorkFolder();

  // Created before the resumed-run branch so every path can ask about closing;
  // OnCloseConfirmAnswered treats button 1 as close and 2 as keep open.
  closeConfirm_ = AddPage(std::make_unique<CMessageDlg>(), false, kPageArea);
  MessagePageContent question;
  question.text = LoadText(IDS_CLOSE_QUESTION);
  question.leftLabel = LoadText(IDS_CLOSE);
  question.rightLabel = LoadText(IDS_KEEP_OPEN);
  question.leftColours = kGreyScheme;
  question.rightColours = kAccentScheme;
  closeConfirm_->SetContent(question);

  if (resumedAfterRestart) {
    // A resumed run neither takes the mutex nor asks about other instances.
    ResumedRun();
    return false;  // the page takes the focus
  }

  message_ = AddPage(std::make_unique<CMessageDlg>(), false, kPageArea);
  // GetLastError is read right after CreateMutexW, before any other call can change it; the handle
  // is held until CloseNow, so the mutex lasts as long as the window.
  singleInstanceMutex_.reset(CreateMutexW(nullptr, FALSE, kMutexName));
  const bool alreadyRunning = singleInstanceMutex_ && GetLastError() == ERROR_ALREADY_EXISTS;
  // A run started with the terms accepted goes on even when the mutex exists: RelaunchSelf starts
  // it before the old process has ended and released its handle.
  if (alreadyRunning && !termsAccepted) {
    MessagePageContent content;
    content.text = L"Another instance of Quellix WebSweep is already running.";
    content.rightLabel = LoadText(IDS_CLOSE);
    content.rightColours = kAccentScheme;
    message_->SetContent(content);
    ShowPage(message_);
    message_->Refresh();
    // With this kind, OnClose closes at once and any answer ends the process.
    messageKind_ = MessageKind::AnotherInstance;
    return false;
  }

  // Loaded before the settings page, which is given a reference to proxySettings_.
  LoadProxySettings(proxySettings_);
  detector_ = std::make_unique<CDetectAVWrapper>();
  settings_ = AddPage(std::make_unique<CSettingsDlg>(proxySettings_, *detector_), true, kPageArea);
  settings_->SetTargetChooser(ChooseScanTargets);

  // An empty or missing Modules folder marks a fresh start for the update page.
  freshStart_ = !HoldsAFile(workFolder_.path + L"\\Modules");
  updateBridge_ = std::make_shared<CmlLineScanner>();
  scanBridge_ = std::make_shared<CmlLineScanner>();
  update_ = AddPage(std::make_unique<CUpdateDlg>(), true, kPageArea);
  update_->SetWorkFolder(workFolder_.path);
  update_->SetFreshStart(freshStart_);
  scan_ = AddPage(std::make_unique<CScanDlg>(), true, kPageArea);
  scan_->SetWorkFolder(workFolder_.path);
  threatList_ = AddPage(std::make_unique<CThreatListDlg>(), true, kPageArea);
  result_ = AddPage(std::make_unique<CResultDlg>(), true, kPageArea);
  quarantine_ = AddPage(std::make_unique<CQuarantineDlg>(), true, kPageArea);

  banner_ = std::make_unique<BannerRotator>();
  banner_->Start();

  // The terms page is created only when the terms are still to be accepted, so terms_ stays null
  // in relaunched runs; OnDeclineAsked checks for this.
  if (termsAccepted) {
    ShowSettings(true);
  } else {
    terms_ = AddPage(std::make_unique<CEulaDlg>(CEulaDlg::Setup{ModulePath(), workFolder_.path,
                                                                DownloadBaseUrl()}),
                     true, kPageArea);
    ShowPage(terms_);
    terms_->Refresh();
  }
  return false;  // the page takes the focus
}

bool CQWS_v2Dlg::OnCommand(int id, int) {
  switch (id) {
    case IDC_CLOSE_BUTTON:
      // Posting WM_CLOSE routes the button through OnClose, so the close question and the stopping
      // rules apply.
      PostMessageW(hwnd(), WM_CLOSE, 0, 0);
      return true;
    case IDC_MINIMIZE_BUTTON:
      ShowWindow(hwnd(), SW_MINIMIZE);
      return true;
    case IDCANCEL:
      // Escape asks to close like the close button does.
      PostMessageW(hwnd(), WM_CLOSE, 0, 0);
      return true;
    default:
      return false;
  }
}

bool CQWS_v2Dlg::OnTimer(UINT_PTR id) {
  if (id == kStopWaitTimer) {
    OnStopWaitTick();
    return true;
  }
  if (id == kCloseAfterScanTimer) {
    // One-shot: the timer is killed before CloseNow so it cannot fire a second time.
    KillTimer(kCloseAfterScanTimer);
    CloseNow();
    return true;
  }
  if (id != kFocusTimer) return false;
  KillTimer(kFocusTimer);
  // An open close question takes the delayed focus instead of the page beneath it.
  CPageDlg* page = closeConfirmShown_ ? closeConfirm_ : currentPage_;
  if (!page) return true;
  page->Show(true);
  // A page that placed the focus itself keeps it; otherwise its first control takes it.
  if (!IsChild(page->hwnd(), GetFocus())) {
    HWND first = GetNextDlgTabItem(page->hwnd(), nullptr, FALSE);
    SetFocus(first ? first : page->hwnd());
  }
  return true;
}

CPageDlg* CQWS_v2Dlg::ShowPage(CPageDlg* page) {
  CPageDlg* previous = currentPage_;
  // A null page changes nothing and reports the current page.
  if (!page) return previous;
  if (closeConfirmShown_ && page != closeConfirm_) {
    // A step that ends while the close question is open (an update, a scan) must not put its
    // page over the question: the page becomes current and shows after "Keep open".
    currentPage_ = page;
    return previous;
  }
  // The close question never becomes currentPage_, which therefore always names the page to return
  // to after "Keep open".
  closeConfirmShown_ = page == closeConfirm_;
  if (!closeConfirmShown_) currentPage_ = page;
  currentPageHasHelp_ = std::find(pagesWithoutHelp_.begin(), pagesWithoutHelp_.end(), page) ==
                        pagesWithoutHelp_.end();
  page->Show(true);
  // Setting a timer with an id already running restarts it, so only the last page shown in quick
  // succession gets the focus step.
  SetTimer(kFocusTimer, kFocusDelayMilliseconds);
  return previous;
}

void CQWS_v2Dlg::HidePage(CPageDlg* page) {
  if (page) page->Show(false);
}

void CQWS_v2Dlg::ShowMessage(const MessagePageContent& content, MessageKind kind) {
  message_->SetContent(content);
  CPageDlg* previous = ShowPage(message_);
  // The previous page is hidden only when it differs, so showing a new message over an old one
  // leaves the message page visible.
  if (previous != message_) HidePage(previous);
  message_->Refresh();
  // Under an open close question the answers still belong to the question.
  if (closeConfirmShown_)
    savedMessageKind_ = kind;
  else
    messageKind_ = kind;
}

void CQWS_v2Dlg::ShowSettings(bool refresh) {
  CPageDlg* previous = ShowPage(settings_);
  if (previous != settings_) HidePage(previous);
  if (refresh) settings_->Refresh();
}

void CQWS_v2Dlg::OnDeclineAsked(const MessagePageContent* content) {
  // Ignored without content or without a terms page, which relaunched runs never create.
  if (!content || !terms_) return;
  ShowMessage(*content, MessageKind::DeclineConfirm);
  HidePage(terms_);
}

bool CQWS_v2Dlg::OnClose() {
  // Closing from the final page or the another-instance message needs no question.
  if (messageKind_ == MessageKind::AnotherInstance || currentPage_ == final_) {
    CloseNow();
    return true;
  }
  // While the close question or a stopping message is up, or an update is being ended for closing,
  // further close requests are swallowed.
  if (messageKind_ == MessageKind::CloseConfirm || messageKind_ == MessageKind::StoppingScan ||
      messageKind_ == MessageKind::StoppingCleaning || closeAfterUpdate_)
    return true;
  HidePage(currentPage_);
  ShowPage(closeConfirm_);
  closeConfirm_->Refresh();
  // The earlier kind is kept so "Keep open" can restore the answers of the page below.
  savedMessageKind_ = messageKind_;
  messageKind_ = MessageKind::CloseConfirm;
  // Cleared so that only a download finishing while the question is open can set it.
  pendingSelfUpdate_ = false;
  return true;
}

void CQWS_v2Dlg::OnMessageAnswered(WPARAM wparam, LPARAM lparam) {
  const int button = static_cast<int>(wparam);
  switch (messageKind_) {
    case MessageKind::AnotherInstance:
      // Ends the process at once: no removals, no dialog end and no destructor work.
      ExitProcess(0);
    case MessageKind::NewVersionFailed:
      HidePage(message_);
      messageKind_ = MessageKind::None;
      // Button 1 goes back to the terms page; any other answer relaunches with the version at
      // hand.
      if (button == 1) {
        terms_->Refresh();
        ShowPage(terms_);
      } else {
        RelaunchSelf(RelaunchMode::Elevate);
      }
      break;
    case MessageKind::DeclineConfirm:
      ShowPage(terms_);
      HidePage(message_);
      messageKind_ = MessageKind::None;
      // The terms page ends the process on "Close" and does nothing on "Back".
      PostMessageW(terms_->hwnd(), kStepMessageAnswered, wparam, lparam);
      break;
    case MessageKind::NotAdmin:
      ShowSettings(true);
      messageKind_ = MessageKind::None;
      break;
    case MessageKind::UpdateFailed:
      messageKind_ = MessageKind::None;
      // Button 2 scans with the engine already present, but only when a build of it has been
      // loaded.
      if (button == 2 && g_engineBuild.load() > 0) {
        StartScan(true);
      } else {
        ShowPage(settings_);
        HidePage(message_);
      }
      break;
    case MessageKind::CloseConfirm:
      OnCloseConfirmAnswered(button);
      break;
    default:
      messageKind_ = MessageKind::None;
      break;
  }
}

void CQWS_v2Dlg::OnCloseConfirmAnswered(int button) {
  if (button == 1) {
    // A second confirm while the stop wait runs only shows the stopping message again.
    if (stopWaitRunning_) {
      // The scan has ended and is coming to rest: the wait already runs.
      ShowStopping(IDS_STOPPING_SCAN, MessageKind::StoppingScan);
    } else if (currentPage_ && currentPage_ == scan_) {
      // Whenever it comes (the engine still being set up included), the stop holds until the
      // scan has seen it; the wait of the scan's end closes the window.
      stopWaitTicks_ = 0;
      // Counting starts from zero: at most 400 ticks of 250 ms, 100 seconds, before the wait gives
      // up.
      stopWaitRunning_ = true;
      SetTimer(kStopWaitTimer, kStopWaitMilliseconds);
      scan_->StopScan();
      ShowStopping(IDS_STOPPING_SCAN, MessageKind::StoppingScan);
    } else if (threatList_ && threatList_->cleaningRunning()) {
      // The cleaning ends after its current object; its end closes the window.
      threatList_->StopCleaning();
      ShowStopping(IDS_STOPPING_CLEANING, MessageKind::StoppingCleaning);
    } else if (update_ && update_->WorkerRunning()) {
      // The update is ended at once; its end closes the window.
      closeAfterUpdate_ = true;
      update_->StopUpdate();
      // Cleared before ShowPage so the current page is shown again instead of being held behind
      // the question.
      closeConfirmShown_ = false;
      ShowPage(currentPage_);
      HidePage(closeConfirm_);
      messageKind_ = savedMessageKind_;
    } else {
      CloseNow();
    }
    return;
  }
  // Any button other than 1 or 2 leaves the question open.
  if (button != 2) return;
  closeConfirmShown_ = false;
  ShowPage(currentPage_);
  HidePage(closeConfirm_);
  messageKind_ = savedMessageKind_;
  // A new version that arrived while the question was open is started now that the window stays.
  if (pendingSelfUpdate_) RelaunchSelf(RelaunchMode::NewVersion);
}

void CQWS_v2Dlg::OnNewVersionDownloaded(bool downloaded, unsigned megabytesMissing) {
  if (downloaded) {
    // While the question is open the relaunch waits for its answer; "Close" then closes without
    // updating.
    if (closeConfirmShown_)
      pendingSelfUpdate_ = true;
    else
      RelaunchSelf(RelaunchMode::NewVersion);
    return;
  }
  MessagePageContent content;
  content.title = LoadText(IDS_NEW_VERSION_FAILED);
  // A nonzero count picks the not-enough-space text with that number of megabytes; 0 picks the
  // connection text.
  content.text = megabytesMissing ? FormatCount(LoadText(IDS_NOT_ENOUGH_SPACE), megabytesMissing) : LoadText(IDS_CHECK_CONNECTION_TEXT);
  content.leftLabel = LoadText(IDS_BACK);
  content.rightLabel = LoadText(IDS_USE_CURRENT_VERSION);
  ShowMessage(content, MessageKind::NewVersionFailed);
  HidePage(terms_);
}

void CQWS_v2Dlg::RelaunchSelf(RelaunchMode mode) {
  // A failed elevation start, or any failed start, leads to the NotAdmin message, whose answer
  // opens the settings page.
  const auto start = PlanRelaunch(mode, ToU16(ModulePath()), ToU16(workFolder_.path), ElevationNeeded());
  if (!start) {
    ShowSettings(true);
    return;
  }
  // On success the process ends at once, skipping CloseNow and its removals; the mutex goes with
  // the process.
  if (StartThroughShell(*start)) ExitProcess(0);

  MessagePageContent content;
  content.title = LoadText(IDS_WARNING);
  content.text = LoadText(IDS_NOT_ADMIN_TEXT);
  content.rightLabel = LoadText(IDS_CONTINUE);
  ShowMessage(content, MessageKind::NotAdmin);
}

void CQWS_v2Dlg::StopWorkAndReleaseEngines() {
  // Workers are released before the bridges are closed, so a worker still running keeps the engine
  // it holds.
  if (banner_) banner_->Stop();
  // Workers have ended by now, but for a scan that did not come to rest within its wait: it
  // holds the engine it uses, so the bridges can let go without taking it away.
  if (update_) update_->ReleaseWorker();
  if (scan_) scan_->ReleaseWorker();
  if (threatList_) threatList_->ReleaseWorker();
  if (updateBridge_) updateBridge_->Close();
  if (scanBridge_) scanBridge_->Close();
}

void CQWS_v2Dlg::CloseNow() {
  // Makes repeated calls, from the timer, a message answer or OnClose, do nothing.
  if (closing_) return;
  closing_ = true;
  // The boxes are read before anything goes: the pages stay until the dialog ends.
  CloseRemovals removals;
  // Without either page both removals stay false; a resumed run then only has its scan plan
  // deleted.
  removals.resumedRun = resumedAfterRestart;
  if (resumedAfterRestart && afterRestart_) {
    removals.uninstall = afterRestart_->UninstallOnClose();
    removals.removeQuarantine = afterRestart_->RemoveQuarantineOnClose();
  } else if (result_) {
    removals.uninstall = result_->UninstallOnClose();
    removals.removeQuarantine = result_->RemoveQuarantineOnClose();
  }
  StopWorkAndReleaseEngines();
  // Blocks the window's thread for one second before any library file is deleted.
  Sleep(kLibraryFilesReleaseMilliseconds);
  RemoveOnClose(workFolder_, removals);
  // The mutex is let go only after the removals, so a new instance cannot start while the files
  // are being deleted.
  singleInstanceMutex_.reset();
  EndDialog(0);
}

}  // namespace qws
