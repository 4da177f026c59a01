/*
 * Shows the licence text from the program's resources and, while the page is up, checks in the
 * background for a newer version; only when one is found does the download box appear. Accept
 * either reports the acceptance or, with the box checked and enough free space, downloads on a
 * second worker whose progress and end come back as posted tasks guarded by alive_. OnDestroy
 * drops that token before asking both workers to stop. Decline posts a question whose answer 2
 * ends the process.
 */
#include "ui/pages/terms_page.h"

#include <algorithm>
#include <system_error>

#include "base/elevation.h"
#include "base/file_utils.h"
#include "base/free_space.h"
#include "base/resource_bytes.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/u16.h"
#include "net/small_downloads.h"
#include "resources/resource_ids.h"
#include "ui/font_list.h"
#include "ui/pages/page_messages.h"

namespace qws {

namespace {

constexpr uint64_t kFullBarBytes = 7000000;

// The carried licence text, with the line ends an edit control shows.
std::wstring TermsOfUseText() {
  const std::string_view utf8 = RcdataBytes(GetModuleHandleW(nullptr), IDR_TERMS_TEXT);
  const std::u16string text = Utf8ToU16(utf8);
  std::wstring shown;
  shown.reserve(text.size() + text.size() / 16);
  for (char16_t c : text) {
    // Every CR is dropped and one is put back before each LF, so both "a\r\nb" and "a\nb" become
    // "a\r\nb" and no CR is doubled.
    if (c == u'\r') continue;
    if (c == u'\n') shown += L'\r';
    shown += static_cast<wchar_t>(c);
  }
  return shown;
}

}  // namespace

int NewVersionProgress(uint64_t bytes) {
  // Clamped before multiplying: 3,500,000 bytes give 350,000,000 / 7,000,000 = 50, and 9,000,000
  // bytes count as 7,000,000 and give 100.
  return static_cast<int>(std::min<uint64_t>(bytes, kFullBarBytes) * 100 / kFullBarBytes);
}

CEulaDlg::CEulaDlg(Setup setup) : CPageDlg(IDD_TERMS_PAGE), setup_(std::move(setup)) {
  iconId_ = IDR_TERMS_ICON_PNG;
}

// The workers stop with the page: a running download is closed under them.
CEulaDlg::~CEulaDlg() = default;

bool CEulaDlg::OnInitDialog() {
  CPageDlg::OnInitDialog();
  SetTitle(LoadText(IDS_TERMS_OF_USE));
  text_.Attach(hwnd(), IDC_TERMS_TEXT);
  text_.Move({60, 60, 540, 360});
  SendMessageW(text_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(FontList::Process().Get(kFontNormal)), FALSE);
  text_.SetText(TermsOfUseText());

  newVersion_.Attach(hwnd(), IDC_TERMS_NEW_VERSION);
  newVersion_.SetImages(IDR_CHECK_BOX_STRIP_PNG);
  newVersion_.Move({60, 377, 540, 397});
  newVersion_.SetText(LoadText(IDS_DOWNLOAD_LATEST_VERSION));
  newVersion_.Show(false);

  progress_.Attach(hwnd(), IDC_TERMS_PROGRESS);
  progress_.Move({60, 401, 540, 408});
  progress_.SetRange(0, 100);
  progress_.SetColours(0xDCDCDC, 0xD29A2A);
  progress_.Show(false);

  decline_.Attach(hwnd(), IDC_TERMS_DECLINE);
  decline_.SetColours(kGreyScheme);
  decline_.SetText(LoadText(IDS_DECLINE));
  decline_.Move({465, 415, 540, 450});
  accept_.Attach(hwnd(), IDC_TERMS_ACCEPT);
  accept_.SetColours(kAccentScheme);
  accept_.SetText(LoadText(IDS_ACCEPT));
  accept_.Move({365, 415, 455, 450});
  if (ElevationNeeded()) accept_.SetImage(IDR_SHIELD_PNG);
  LayOutButtonRow({&decline_, &accept_}, 540);

  // Set before the start so versionCheckRunning is true at once; a thread that cannot start resets
  // it.
  checkRunning_ = true;
  try {
    check_.Start([this, alive = std::weak_ptr<const bool>(alive_),
                  url = setup_.downloadBaseUrl](std::stop_token stop) {
      const bool newer = CheckForNewVersion(url, stop) == kDownloadOk;
      uitask::PostWhileAlive(alive, [this, newer] { OnVersionChecked(newer); });
    });
  } catch (const std::system_error&) {
    // Without the check the box simply stays hidden.
    checkRunning_ = false;
  }
  return true;
}

void CEulaDlg::OnVersionChecked(bool newer) {
  // Posting this task is the worker's last act, so the join only waits for its lambda to return.
  check_.Join();
  checkRunning_ = false;
  if (!newer) return;
  newVersionAvailable_ = true;
  newVersion_.Show(true);
}

void CEulaDlg::Refresh() {
  SetButtonsEnabled(true);
  SetFocus(accept_.hwnd());
}

void CEulaDlg::SetButtonsEnabled(bool enabled) {
  accept_.Enable(enabled);
  decline_.Enable(enabled);
  newVersion_.Enable(enabled);
}

void CEulaDlg::OnNewVersionDownloaded(bool downloaded) {
  // The bar is filled and hidden whatever the outcome; the main window gets kStepNewVersionDone
  // with 1 for success and 0 for failure.
  progress_.SetPos(100);
  progress_.Show(false);
  download_.Join();
  accept_.Enable(true);
  decline_.Enable(true);
  PostStep(hwnd(), kStepNewVersionDone, downloaded ? 1 : 0, 0);
}

bool CEulaDlg::OnCommand(int controlId, int code) {
  if (code != BN_CLICKED) return false;
  switch (controlId) {
    case IDC_TERMS_ACCEPT:
      OnAccept();
      return true;
    case IDC_TERMS_DECLINE:
      OnDecline();
      return true;
    default:
      return false;
  }
}

void CEulaDlg::OnAccept() {
  // With no newer version, or with the box unchecked, the terms are simply accepted.
  if (!newVersionAvailable_ || !newVersion_.checked()) {
    PostStep(hwnd(), kStepTermsAccepted);
    return;
  }
  if (!EnoughSpaceForDownload(GetFreeDiskSpace(setup_.workFolder))) {
    // Too little room: the step reports failure and carries kDownloadFreeSpaceMegabytes as its
    // last argument.
    PostStep(hwnd(), kStepNewVersionDone, 0, kDownloadFreeSpaceMegabytes);
    return;
  }
  progress_.SetPos(0);
  progress_.Show(true);
  SetButtonsEnabled(false);
  try {
    download_.Start([this, alive = std::weak_ptr<const bool>(alive_)](std::stop_token stop) {
      RunNewVersionDownload(stop, alive);
    });
  } catch (const std::system_error&) {
    // A thread that cannot start undoes the busy look and reports a failed download with no space
    // figure.
    progress_.Show(false);
    SetButtonsEnabled(true);
    PostStep(hwnd(), kStepNewVersionDone, 0, 0);
  }
}

// On the download worker, which reads only the setup; all it has to say goes by posted tasks.
void CEulaDlg::RunNewVersionDownload(std::stop_token stop, const std::weak_ptr<const bool>& alive) {
  // Starts at 0, so reports of 0 bytes post nothing; going from 49 to 50 posts one task, and more
  // bytes still at 50 post none.
  int shown = 0;  // only a change of the bar is worth a task
  const auto progress = [&](uint64_t bytes) {
    const int bar = NewVersionProgress(bytes);
    if (bar == shown) return;
    shown = bar;
    uitask::PostWhileAlive(alive, [this, bar] { progress_.SetPos(bar); });
  };
  const bool downloaded = DownloadNewVersion(setup_.programPath, setup_.workFolder, progress,
                                             setup_.downloadBaseUrl, stop) == kDownloadOk;
  uitask::PostWhileAlive(alive, [this, downloaded] { OnNewVersionDownloaded(downloaded); });
}

void CEulaDlg::OnDecline() {
  // Reset so no field of an earlier question survives; it is a member because only its address
  // travels in the posted message and must stay valid after this returns.
  declineQuestion_ = {};
  declineQuestion_.title = LoadText(IDS_DECLINE_QUESTION);
  declineQuestion_.text = LoadText(IDS_DECLINE_CONFIRM_TEXT);
  declineQuestion_.leftLabel = LoadText(IDS_BACK);
  declineQuestion_.rightLabel = LoadText(IDS_CLOSE);
  declineQuestion_.leftColours = kAccentScheme;
  declineQuestion_.rightColours = kGreyScheme;
  PostStep(hwnd(), kStepShowMessage, 0, reinterpret_cast<LPARAM>(&declineQuestion_));
}

std::optional<LRESULT> CEulaDlg::OnUserMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kStepMessageAnswered) {
    // An answer of 2 ends the process at once; any other answer is taken here and goes no further.
    if (wparam == 2) ExitProcess(0);
    return 0;
  }
  return CPageDlg::OnUserMessage(message, wparam, lparam);
}

void CEulaDlg::OnDestroy() {
  // Reports still on their way find the page gone; the workers end their downloads now.
  alive_.reset();
  check_.RequestStop();
  download_.RequestStop();
}

}  // namespace qws
