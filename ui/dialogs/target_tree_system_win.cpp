/*
 * Answers the target tree's questions about drives, folders and icons. Drives and drive kinds come
 * from the optional drive list when one was given, otherwise from the system. Folder listings
 * always come from the real file system. Icons are added to the image list set by SetImageList,
 * and bySystemIndex_ maps each system icon index to its index in that list.
 */
#include "ui/dialogs/target_tree_system_win.h"

#include <shellapi.h>

#include "base/directory_listing.h"
#include "base/scoped_handle.h"
#include "base/u16.h"
#include "targets/target_text_case.h"

namespace qws {

std::vector<DriveRoot> WindowsTargetTreeSystem::Drives() const {
  return drives_ ? *drives_ : system_.Drives();
}

bool WindowsTargetTreeSystem::IsExistingNonFolder(std::u16string_view path) const {
  return system_.IsExistingNonFolder(path);
}

// With a drive list, roots are matched ignoring case, and a root that is not listed counts as
// NoRootDir. Without one, the GetDriveTypeW result is read directly as a DriveKind.
DriveKind WindowsTargetTreeSystem::DriveKindOf(std::u16string_view root) const {
  if (drives_) {
    for (const DriveRoot& drive : *drives_) {
      if (EqualsIgnoringCase(drive.root, root)) return drive.kind;
    }
    return DriveKind::NoRootDir;
  }
  return static_cast<DriveKind>(GetDriveTypeW(ToWide(root).c_str()));
}

// The pattern is appended directly, so folder must end with a separator: "C:\Data\" gives
// "C:\Data\*.*". A failure to open gives nullopt, which is not the same as an empty folder; the
// "." and ".." entries are skipped.
std::optional<std::vector<FolderEntry>> WindowsTargetTreeSystem::ListFolder(
    std::u16string_view folder) const {
  DirectoryListing listing(ToWide(folder) + L"*.*");
  if (listing.OpenError() != ERROR_SUCCESS) return std::nullopt;
  std::vector<FolderEntry> entries;
  DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.IsDotEntry()) continue;
    entries.push_back({ToU16(entry.name), entry.IsFolder()});
  }
  return entries;
}

// Index 0 doubles as the fallback: it is returned when there is no image list, no icon, or the add
// fails.
int WindowsTargetTreeSystem::AddIcon(HICON icon) {
  if (!images_ || !icon) return 0;
  const int index = ImageList_AddIcon(images_, icon);
  return index < 0 ? 0 : index;
}

// The first query asks only for the system icon index, so a cached index is reused without loading
// an icon. If that query fails, the index is set to -1 so the result is never cached. The
// ScopedIcon releases the loaded icon once the image list has its own copy.
int WindowsTargetTreeSystem::ShellIcon(std::u16string_view path, UINT extraFlags,
                                       DWORD attributes) {
  const std::wstring wide = ToWide(path);
  SHFILEINFOW info{};
  // Many files share one picture: each distinct system icon is added once.
  if (SHGetFileInfoW(wide.c_str(), attributes, &info, sizeof(info),
                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extraFlags)) {
    const auto known = bySystemIndex_.find(info.iIcon);
    if (known != bySystemIndex_.end()) return known->second;
  } else {
    info.iIcon = -1;
  }
  SHFILEINFOW withIcon{};
  if (!SHGetFileInfoW(wide.c_str(), attributes, &withIcon, sizeof(withIcon),
                      SHGFI_ICON | SHGFI_SMALLICON | extraFlags)) {
    return 0;
  }
  ScopedIcon icon(withIcon.hIcon);
  const int index = AddIcon(icon.get());
  if (info.iIcon >= 0) bySystemIndex_[info.iIcon] = index;
  return index;
}

int WindowsTargetTreeSystem::PathIcon(std::u16string_view path) { return ShellIcon(path, 0, 0); }

int WindowsTargetTreeSystem::NetworkNameIcon(std::u16string_view name) {
  // By attributes only: the name is never looked up on the network.
  return ShellIcon(name, SHGFI_USEFILEATTRIBUTES, FILE_ATTRIBUTE_NORMAL);
}

}  // namespace qws
