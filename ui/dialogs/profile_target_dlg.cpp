/*
 * A dialog for choosing scan targets in a tree with check boxes, with a preset combo box and a
 * path box. TargetTree holds the selection rules, while the dialog turns tree notifications,
 * clicks, the space key, preset choices and typed paths into calls on it and enables OK from
 * CanAccept. A network worker enumerates network containers on its own thread; each batch of
 * results is posted to the UI thread, and the worker waits until the batch is in the tree.
 * targetList_ is read as the initial selection and, when OK is pressed, replaced by the tree's
 * result. OnDestroy drops pending results, then stops the worker before the tree goes.
 */
#include "ui/dialogs/profile_target_dlg.h"

#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <condition_variable>
#include <mutex>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/text_token.h"
#include "base/u16.h"
#include "resources/resource_ids.h"
#include "targets/wnet_enumerator.h"
#include "ui/check_image.h"

namespace qws {

namespace {

// Waits at close for the worker; a worker still blocked in the network is left to end alone.
constexpr std::chrono::milliseconds kWorkerStopWait(500);

// An empty resource string counts as missing, and the fallback is used.
std::wstring TextOr(unsigned id, const std::wstring& fallback) {
  std::wstring text = LoadText(id);
  return text.empty() ? fallback : text;
}

// When the resource string is missing, the template's text stays.
void SetControlText(HWND dialog, int id, unsigned textId) {
  const std::wstring text = LoadText(textId);
  if (!text.empty()) SetDlgItemTextW(dialog, id, text.c_str());
}

// The shell's name and small icon of a special folder.
std::optional<std::u16string> SpecialFolder(int csidl, ScopedIcon& icon) {
  // The item list is freed right after SHGetFileInfoW, whether or not it succeeded.
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) || !pidl) return std::nullopt;
  SHFILEINFOW info{};
  const DWORD_PTR found =
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof(info),
                     SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SMALLICON);
  CoTaskMemFree(pidl);
  // Without a display name the icon is destroyed here; otherwise its ownership moves to `icon`.
  if (!found || info.szDisplayName[0] == L'\0') {
    if (info.hIcon) DestroyIcon(info.hIcon);
    return std::nullopt;
  }
  icon.reset(info.hIcon);
  return ToU16(info.szDisplayName);
}

// The caller owns the icon returned; it is nullptr on failure.
HICON Shell32Icon(int index) {
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // "\shell32.dll" is 12 characters: a directory of up to 247 characters plus 12 plus the NUL fits
  // MAX_PATH (260).
  if (length == 0 || length >= MAX_PATH - 12) return nullptr;
  wcscat(path, L"\\shell32.dll");
  HICON small = nullptr;
  if (ExtractIconExW(path, index, nullptr, &small, 1) == 0) return nullptr;
  return small;
}

}  // namespace

CProfileTargetDlg::CProfileTargetDlg(HWND owner, bool antiStealth, Seams seams)
    : CDialog(IDD_TARGET_SELECTION),
      owner_(owner),
      antiStealth_(antiStealth),
      seams_(std::move(seams)),
      system_(seams_.drives) {
  // The tree view and the standard controls must be registered before the dialog template creates
  // them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

CProfileTargetDlg::~CProfileTargetDlg() = default;

// A dialog procedure's return value only says whether the message was handled, so a notification's
// own result has to go in DWLP_MSGRESULT.
INT_PTR CProfileTargetDlg::Answer(LRESULT value) {
  SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, value);
  return TRUE;
}

std::u16string CProfileTargetDlg::PathBoxText() const {
  HWND box = Item(IDC_TARGET_PATH);
  // One more character than the length, for the NUL; the string is then cut to the count actually
  // copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
  return ToU16(text);
}

bool CProfileTargetDlg::OnInitDialog() {
  HWND dialog = hwnd();
  HWND treeWindow = Item(IDC_TARGET_TREE);
  // Attached first, since the image lists and the tree below use store_.tree().
  store_.Attach(treeWindow);

  SetWindowTextW(dialog, TextOr(IDS_TARGET_SELECTION_TITLE, L"Selection of scan targets").c_str());
  SetControlText(dialog, IDC_TARGET_FRAME, IDS_SCAN_TARGETS);
  SetControlText(dialog, IDOK, IDS_OK);
  SetControlText(dialog, IDCANCEL, IDS_CANCEL);
  HWND pathBox = Item(IDC_TARGET_PATH);
  // Right alignment and right-to-left reading are cleared so the path reads left to right.
  SetWindowLongPtrW(pathBox, GWL_EXSTYLE,
                    GetWindowLongPtrW(pathBox, GWL_EXSTYLE) & ~(WS_EX_RIGHT | WS_EX_RTLREADING));

  images_.reset(ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                 ILC_COLOR32 | ILC_MASK, 5, 5));
  // The same list is handed to system_, so every icon it adds shows in the tree.
  TreeView_SetImageList(treeWindow, images_.get(), TVSIL_NORMAL);
  system_.SetImageList(images_.get());
  MakeStateImages();

  const TargetTexts defaults;
  const std::u16string presets = ToU16(TextOr(IDS_TARGET_CHOICES, ToWide(defaults.driveClasses)));
  // The combo box gets exactly four entries, taken from the '|'-separated text.
  for (size_t i = 0; i < 4; ++i) {
    const std::wstring entry = ToWide(TextToken(presets, i, u'|'));
    SendDlgItemMessageW(dialog, IDC_TARGET_PRESETS, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(entry.c_str()));
  }

  // An enumerator from the seams replaces the WNet one; it is used only when given.
  std::unique_ptr<NetworkEnumerator> network = std::move(seams_.network);
  if (!network) network = std::make_unique<WNetEnumerator>();
  // The network root is shown only when it opens; the worker is started either way.
  const bool networkShown = network->Open(nullptr) != nullptr;
  StartNetworkWorker(std::move(network));

  tree_ = std::make_unique<TargetTree>(store_, system_, antiStealth_, [this](NetworkRequest r) {
    // Requests made once the worker has been reset are dropped.
    if (worker_) worker_->Queue(std::move(r));
  });
  TargetTreeLayout layout;
  // icons_ keeps each loaded icon alive for the dialog's life; the returned value is its image
  // index.
  const auto keep = [&](HICON icon) {
    icons_.emplace_back(icon);
    return system_.AddIcon(icon);
  };
  ScopedIcon computerIcon;
  layout.computerName = SpecialFolder(CSIDL_DRIVES, computerIcon);
  layout.computerIcon = system_.AddIcon(computerIcon.get());
  const int small = GetSystemMetrics(SM_CXSMICON);
  const auto programIcon = [&](int id) {
    return keep(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                              IMAGE_ICON, small, small, 0)));
  };
  layout.memoryIcon = programIcon(IDI_MEMORY_ICON);
  layout.autostartIcon = programIcon(IDI_AUTOSTART_ICON);
  layout.memoryText = ToU16(TextOr(IDS_OPERATING_MEMORY, ToWide(defaults.operatingMemory)));
  layout.autostartText = ToU16(TextOr(IDS_AUTOSTART_LOCATIONS, ToWide(defaults.autostartLocations)));
  if (networkShown) {
    ScopedIcon networkIcon;
    layout.networkName = SpecialFolder(CSIDL_NETWORK, networkIcon);
    // When the shell has no name for the network folder, a fixed English name is used.
    if (!layout.networkName) layout.networkName = u"Network";
    layout.networkRootIcon = system_.AddIcon(networkIcon.get());
    layout.networkIcon = keep(Shell32Icon(14));
    layout.domainIcon = keep(Shell32Icon(18));
  }
  tree_->Build(layout);

  // targetList_ still holds the list the dialog was given; it is overwritten only on OK.
  tree_->SetInitialList(ToU16(targetList_));
  tree_->ApplyInitialSelection();
  // An empty list opens on "No selection", as any selection without checks shows it.
  ShowPreset(tree_->SyncPresetCombo(kTopLevel, CheckState::Unchecked));

  RECT workArea{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  RECT window{};
  GetWindowRect(dialog, &window);
  const ScreenRect place =
      PlaceTargetDialog({workArea.left, workArea.top, workArea.right, workArea.bottom},
                        window.right - window.left, window.bottom - window.top);
  SetWindowPos(dialog, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // OK reflects the initial selection at once.
  UpdateOk();
  SetForegroundWindow(dialog);
  SetFocus(treeWindow);
  // False, because the focus has already been set.
  return false;
}

void CProfileTargetDlg::MakeStateImages() {
  HWND treeWindow = store_.tree();
  const SIZE size{GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)};
  ScopedImageList list(ImageList_Create(size.cx, size.cy, ILC_COLOR32, 4, 0));
  if (!list) return;
  ScopedBitmap unchecked = MakeCheckImage(treeWindow, 0, size);
  ScopedBitmap checked = MakeCheckImage(treeWindow, 4, size);
  ScopedBitmap mixed = MakeCheckImage(treeWindow, 8, size);
  // State image 0 is never drawn; the list still needs an image there.
  ImageList_Add(list.get(), unchecked.get(), nullptr);
  ImageList_Add(list.get(), unchecked.get(), nullptr);
  ImageList_Add(list.get(), checked.get(), nullptr);
  ImageList_Add(list.get(), mixed ? mixed.get() : unchecked.get(), nullptr);
  // The new list is set on the tree before the old one is released by the move, so the tree never
  // refers to a freed list; this also runs again on a theme change.
  TreeView_SetImageList(treeWindow, list.get(), TVSIL_STATE);
  stateImages_ = std::move(list);
}

void CProfileTargetDlg::ShowPreset(int entry) {
  SendDlgItemMessageW(hwnd(), IDC_TARGET_PRESETS, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
}

// OK stays disabled until tree_ exists.
void CProfileTargetDlg::UpdateOk() {
  EnableWindow(Item(IDOK), tree_ && tree_->CanAccept());
}

void CProfileTargetDlg::Toggle(NodeId node) {
  if (!node) return;
  // Worked out before the toggle: the state the node will have, which the preset combo box is
  // synced to.
  const CheckState state =
      store_.Check(node) == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked;
  tree_->ToggleCheck(node);
  ShowPreset(tree_->SyncPresetCombo(node, state));
  UpdateOk();
}

bool CProfileTargetDlg::CursorOverTree() const {
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT rect{};
  GetWindowRect(store_.tree(), &rect);
  return PtInRect(&rect, cursor) != FALSE;
}

std::optional<LRESULT> CProfileTargetDlg::OnNotify(const NMHDR& header) {
  if (header.idFrom != IDC_TARGET_TREE || !tree_) return std::nullopt;
  switch (header.code) {
    case TVN_ITEMEXPANDINGW: {
      const auto& info = reinterpret_cast<const NMTREEVIEWW&>(header);
      // Children are filled in lazily, on expansion only; FALSE lets the expansion go ahead.
      if (info.action & TVE_EXPAND) tree_->PopulateNode(ToNode(info.itemNew.hItem), false);
      return FALSE;
    }
    case TVN_SELCHANGEDW: {
      const auto& info = reinterpret_cast<const NMTREEVIEWW&>(header);
      if (store_.followSelection()) {
        const std::wstring path = ToWide(tree_->PathForSelection(ToNode(info.itemNew.hItem)));
        // Setting the text raises EN_CHANGE, which OnCommand passes to FollowTypedPath.
        SetDlgItemTextW(hwnd(), IDC_TARGET_PATH, path.c_str());
        UpdateOk();
      }
      return 0;
    }
    case NM_CLICK: {
      // GetMessagePos gives the click's screen position, which the hit test needs in the tree's
      // client coordinates.
      const DWORD position = GetMessagePos();
      TVHITTESTINFO hit{};
      hit.pt = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
      ScreenToClient(store_.tree(), &hit.pt);
      HTREEITEM item = TreeView_HitTest(store_.tree(), &hit);
      // Only a click on the check box toggles; TRUE keeps the tree from handling the click itself.
      if (!item || (hit.flags & TVHT_ONITEMSTATEICON) == 0) return 0;
      Toggle(ToNode(item));
      return TRUE;
    }
    case TVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMTVKEYDOWN&>(header);
      // Space toggles the selected node; TRUE keeps the tree from also handling the key.
      if (key.wVKey != VK_SPACE) return 0;
      Toggle(ToNode(TreeView_GetSelection(store_.tree())));
      return TRUE;
    }
    default:
      return std::nullopt;
  }
}

INT_PTR CProfileTargetDlg::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NOTIFY:
      if (auto result = OnNotify(*reinterpret_cast<const NMHDR*>(lparam))) return Answer(*result);
      break;
    case WM_SETCURSOR:
      // The busy cursor shows only over the tree's client area while the network worker is busy;
      // otherwise the base procedure picks the cursor.
      if (reinterpret_cast<HWND>(wparam) == store_.tree() && LOWORD(lparam) == HTCLIENT &&
          NetworkBusy() && CursorOverTree()) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return Answer(TRUE);
      }
      break;
    // Check box images follow the theme, so they are rebuilt.
    case WM_THEMECHANGED:
      MakeStateImages();
      break;
    default:
      break;
  }
  return CDialog::DialogProc(message, wparam, lparam);
}

bool CProfileTargetDlg::OnCommand(int controlId, int code) {
  // Commands that arrive before the tree is built are not handled.
  if (!tree_) return false;
  switch (controlId) {
    case IDC_TARGET_PRESETS:
      if (code != CBN_SELCHANGE) return false;
      tree_->ApplyPreset(static_cast<int>(
          SendDlgItemMessageW(hwnd(), IDC_TARGET_PRESETS, CB_GETCURSEL, 0, 0)));
      UpdateOk();
      return true;
    case IDC_TARGET_PATH:
      if (code != EN_CHANGE) return false;
      tree_->FollowTypedPath(PathBoxText());
      UpdateOk();
      return true;
    case IDOK:
      // Checked again here, so an IDOK while the selection cannot be accepted leaves the dialog
      // open.
      if (code != BN_CLICKED || !tree_->CanAccept()) return false;
      targetList_ = ToWide(tree_->BuildResult());
      EndDialog(IDOK);
      return true;
    case IDCANCEL:
      EndDialog(IDCANCEL);
      return true;
    default:
      return false;
  }
}

void CProfileTargetDlg::StartNetworkWorker(std::unique_ptr<NetworkEnumerator> network) {
  alive_ = uitask::MakeAlive();
  const std::weak_ptr<const bool> alive = alive_;
  // The records travel in the task that inserts them. The worker waits until they are in the
  // tree, so that the containers the insertion queues count among the newest requests.
  const auto deliver = [this, alive](const NetworkRequest& request,
                                     std::vector<TargetRecord>& records, std::stop_token stop) {
    struct HandOver {
      NetworkRequest request;
      std::vector<TargetRecord> records;
      std::mutex lock;
      std::condition_variable_any taken;
      bool inserted = false;
    };
    // Shared, so the hand-over lives as long as whichever side, the UI task or the worker, ends
    // last.
    auto handOver = std::make_shared<HandOver>();
    handOver->request = request;
    handOver->records = std::move(records);
    const bool posted = uitask::Post([this, alive, handOver] {
      // Once the dialog is gone, the records are dropped, but `inserted` is still set so the
      // worker stops waiting.
      if (alive.lock()) InsertNetworkResults(handOver->request, handOver->records);
      std::lock_guard<std::mutex> guard(handOver->lock);
      handOver->inserted = true;
      handOver->taken.notify_all();
    });
    // When the task could not be posted, nothing will ever set `inserted`, so there is no wait.
    if (!posted) return;
    std::unique_lock<std::mutex> guard(handOver->lock);
    // A stop request also ends the wait.
    handOver->taken.wait(guard, stop, [&] { return handOver->inserted; });
  };
  // The busy cursor over the tree comes and goes with the worker's rounds.
  const auto busyChanged = [this, alive] {
    uitask::PostWhileAlive(alive, [this] {
      // A WM_SETCURSOR sent to the dialog updates the cursor at once, without waiting for the
      // mouse to move.
      SendMessageW(hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(store_.tree()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    });
  };
  worker_ = std::make_unique<NetworkWorker>(std::move(network), deliver, busyChanged);
  worker_->Start();
}

void CProfileTargetDlg::InsertNetworkResults(const NetworkRequest& request,
                                             const std::vector<TargetRecord>& records) {
  if (!tree_) return;
  // The current path box text goes along with the new results.
  tree_->InsertNetworkResults(request, records, PathBoxText());
  UpdateOk();
}

void CProfileTargetDlg::OnDestroy() {
  // Results on their way find the dialog gone; the worker stops waiting for their insertion.
  alive_.reset();
  // Waits at most kWorkerStopWait (500 ms); a worker still blocked in the network is left to end
  // alone.
  if (worker_) worker_->Stop(kWorkerStopWait);
  worker_.reset();
  tree_.reset();  // the node map with its copies
}

}  // namespace qws
