/*
 * Wraps Win32 calls for files, folders, security descriptors and error texts, used across the
 * program. Folder walks go through DirectoryListing. The tree removal lists a folder's files,
 * links and subfolders before removing any of them, and recurses only into real subfolders. The
 * tree copy recurses as it lists, and caller filters can skip entries. The removal walk changes
 * the process's current directory as it goes, so that directory differs after a call.
 */
#include "base/file_utils.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "base/directory_listing.h"
#include "base/scoped_handle.h"

namespace qws {

namespace {

// Adds a backslash only when none is there: "C:\a" becomes "C:\a\", "C:\a\" stays as it is, and an
// empty string becomes "\".
std::wstring WithBackslash(std::wstring folder) {
  if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

// Converts in two passes: the first asks for the size, which counts the terminator because the
// length is -1, so 1 means empty text and 0 means failure; the terminator is then cut off.
std::string ToAnsi(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

bool CopySecurity(const std::wstring& source, const std::wstring& target) {
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
  // Copies owner, group, access list and, when readable, the audit list. The first call has no
  // buffer and only learns the size in `needed`; a size of 0 means it could not be learned, and
  // false is returned.
  DWORD needed = 0;
  GetFileSecurityW(source.c_str(), what, nullptr, 0, &needed);
  if (GetLastError() == ERROR_PRIVILEGE_NOT_HELD) {
    // The audit list is readable only with the security privilege; without it there is
    // nothing of it that this process could carry over.
    what &= ~SACL_SECURITY_INFORMATION;
    GetFileSecurityW(source.c_str(), what, nullptr, 0, &needed);
  }
  if (needed == 0) return false;
  std::vector<BYTE> descriptor(needed);
  if (!GetFileSecurityW(source.c_str(), what, descriptor.data(), needed, &needed)) return false;
  return SetFileSecurityW(target.c_str(), what, descriptor.data()) != FALSE;
}

// "C:\a\\" becomes "C:\a"; "C:\" keeps its backslash, and so does a lone "\", whose size is 1.
std::wstring WithoutTrailingBackslashes(std::wstring path) {
  // A drive root keeps its backslash: without it the path would name the drive's current directory.
  while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
  return path;
}

// The attributes of the entry itself: with a trailing backslash the system looks through a link.
bool IsFolderLink(const std::wstring& path) {
  // Both the folder bit and the reparse-point bit must be set; a missing path gives
  // INVALID_FILE_ATTRIBUTES and so false.
  const DWORD attributes = GetFileAttributesW(WithoutTrailingBackslashes(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder link is removed as a folder on Windows and as a file where the link is a Unix one.
void RemoveFolderLink(const std::wstring& link) {
  // DeleteFileW is tried whenever RemoveDirectoryW fails, for any reason.
  if (!RemoveDirectoryW(link.c_str())) DeleteFileW(link.c_str());
}

}  // namespace

// FormatMessageW allocates the buffer itself, and LocalFree releases it. A code with no system
// text, such as 70000, gives "Error 70000 ($11170)".
std::wstring ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  const size_t lineEnd = text.find(L"\r\n");
  if (lineEnd != std::wstring::npos) text.resize(lineEnd);
  if (text.empty()) {
    wchar_t fallback[64];
    swprintf(fallback, 64, L"Error %d ($%x)", static_cast<int>(code), static_cast<unsigned>(code));
    text = fallback;
  }
  return text;
}

std::wstring LastErrorText() { return ErrorText(GetLastError()); }

// Reads the first language and code-page pair of the translation table, then queries that block's
// FileVersion; any failed step gives "Unknown".
std::string GetFileVersionText(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return "Unknown";
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return "Unknown";

  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return "Unknown";
  }
  wchar_t query[64];
  // Language 0x1234 with code page 0x00ab gives the block name "123400ab".
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
           translations[0].codePage);
  wchar_t* version = nullptr;
  if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&version), &length) ||
      length == 0 || version == nullptr) {
    return "Unknown";
  }
  // `length` counts characters and may include the terminator; wcsnlen stops at the first null
  // within it. The result is in the ANSI code page.
  return ToAnsi(std::wstring(version, wcsnlen(version, length)).c_str());
}

void RecursiveRemoveDirectoryAndAllFiles(bool removeFolders,
                                         const std::vector<std::wstring>* keepNames,
                                         std::wstring folder) {
  // Entering a linked folder would empty whatever it leads to, outside the tree it was named in.
  if (IsFolderLink(folder)) {
    if (removeFolders) RemoveFolderLink(WithoutTrailingBackslashes(folder));
    return;
  }
  // A folder that cannot be entered ends the call here, and nothing inside it is removed.
  if (!SetCurrentDirectoryW(folder.c_str())) return;
  folder = WithBackslash(std::move(folder));

  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
  std::vector<std::wstring> links;
  // "*.*" also matches names without a dot.
  DirectoryListing listing(folder + L"*.*");
  DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (!entry.IsFolder()) {
      files.push_back(entry.name);
    } else if (!entry.IsDotEntry() && removeFolders) {
      // Names are compared exactly, case included, against each level's direct subfolders.
      // keepNames is passed down, so a matching name deeper in the tree is kept too. With
      // removeFolders false, subfolders are not touched at all.
      const bool kept = keepNames && std::find(keepNames->begin(), keepNames->end(),
                                               entry.name) != keepNames->end();
      if (kept) continue;
      // A junction or folder link leads out of the tree: remove the link, not its target.
      if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) links.push_back(entry.name);
      else folders.push_back(entry.name);
    }
  }

  // Removal proceeds in order: files, then links, then real subfolders. Full paths are used, and
  // failures are ignored, so a file that stays also makes the final RemoveDirectoryW leave its
  // folder in place.
  for (const auto& name : files) DeleteFileW((folder + name).c_str());
  for (const auto& name : links) RemoveFolderLink(folder + name);
  // Each recursion enters its subfolder and ends at that subfolder's parent, this folder; so the
  // ".." below lands on the parent of `folder`.
  for (const auto& name : folders)
    RecursiveRemoveDirectoryAndAllFiles(true, keepNames, folder + name + L"\\");

  SetCurrentDirectoryW(L"..");
  // `folder` is removed only after the current directory has moved off it.
  if (removeFolders) RemoveDirectoryW(folder.c_str());
}

// Strips trailing backslashes, then creates the folder. Only after a not-found error does it
// create the parent first and retry. "C:\a\b\" with neither folder existing creates "C:\a", then
// "C:\a\b".
int CreateDirectoryPath(const std::wstring& path) {
  std::wstring folder = path;
  while (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
  if (folder.empty()) return -1;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return 0;
  // Other errors, such as access denied, give -1 without touching any parent.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return -1;

  const size_t slash = folder.find_last_of(L'\\');
  // No backslash, or only a leading one, leaves no parent to create.
  if (slash == std::wstring::npos || slash == 0) return -1;
  if (CreateDirectoryPath(folder.substr(0, slash)) != 0) return -1;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
  return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
}

uint64_t GetFreeDiskSpace(const std::wstring& folder) {
  ULARGE_INTEGER available{};
  // GetDiskFreeSpaceExW counts the bytes available to the caller.
  if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return available.QuadPart;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  // The fallback asks the drive root built from the first two characters: "D:\work" gives "D:\".
  // The product is computed in 64 bits.
  const std::wstring root = WithBackslash(folder.substr(0, std::min<size_t>(folder.size(), 2)));
  if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                        &clusters)) {
    return static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
  }
  // All bits set when both calls fail, so the checks in base/free_space.h then pass.
  return ~uint64_t{0};
}

void DeleteFileInFolder(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = folder + name;
  // Paths longer than kMaxPathChars are skipped without notice; attributes are reset first so that
  // a read-only file can be deleted.
  if (path.size() > kMaxPathChars) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

bool FileIsAccessible(const std::wstring& path) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The handle closes when `file` goes out of scope.
  if (file) return true;
  const DWORD error = GetLastError();
  // Access denied or a sharing violation means the file is there but refused; any other error,
  // such as not found, gives false.
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

bool CopyDirectoryTree(const std::wstring& source, const std::wstring& target, bool copySecurity,
                       const CopyFilter& folderFilter, const CopyFilter& fileFilter,
                       void* context) {
  if (source.size() > kMaxPathChars || target.size() > kMaxPathChars) return false;
  // An existing target folder is used as it is.
  if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;

  const std::wstring from = WithBackslash(source);
  const std::wstring to = WithBackslash(target);
  DirectoryListing listing(from + L"*");
  if (listing.OpenError() != ERROR_SUCCESS) return false;

  bool ok = true;
  DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.IsDotEntry()) continue;
    const std::wstring sourcePath = from + entry.name;
    const std::wstring targetPath = to + entry.name;
    if (entry.IsFolder()) {
      // A filter that returns false skips the entry without counting as a failure; `context` is
      // handed to both filters.
      if (folderFilter && !folderFilter(sourcePath, context)) continue;
      // The recursive call comes first in the && so that it still runs after an earlier failure;
      // one failure never stops the rest of the copy.
      ok = CopyDirectoryTree(sourcePath, targetPath, copySecurity, folderFilter, fileFilter,
                             context) && ok;
      continue;
    }
    if (fileFilter && !fileFilter(sourcePath, context)) continue;
    if (sourcePath.size() > kMaxPathChars || targetPath.size() > kMaxPathChars ||
        !CopyFileW(sourcePath.c_str(), targetPath.c_str(), FALSE)) {
      ok = false;
      continue;
    }
    // Security is copied only after the file copy has succeeded.
    if (copySecurity && !CopySecurity(sourcePath, targetPath)) ok = false;
  }
  return ok;
}

}  // namespace qws
