/*
 * Chooses the folder for working files: the local application data folder plus a fixed suffix, or
 * else the program's own folder. Only the first choice is created and made the current directory.
 */
#include "base/work_folder.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/file_utils.h"

namespace qws {

namespace {

constexpr size_t kMaxFolderChars = 1023;

}  // namespace

std::wstring ModulePath() {
  wchar_t path[1024] = L"";
  const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
  // A length of 1024 means the path was cut, so an empty path is returned.
  if (length == 0 || length >= 1024) return {};
  return path;
}

WorkFolder LocateWorkFolder() {
  WorkFolder result;
  wchar_t appData[MAX_PATH] = L"";
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                 appData))) {
    result.path = std::wstring(appData) + kWorkFolderSuffix;
    // Paths are cut to 1023 characters.
    if (result.path.size() > kMaxFolderChars) result.path.resize(kMaxFolderChars);
    result.isAppData = true;
    return result;
  }
  const std::wstring module = ModulePath();
  const size_t slash = module.find_last_of(L'\\');
  // Without a backslash, the path stays empty and isAppData stays false.
  if (slash != std::wstring::npos) result.path = module.substr(0, std::min(slash, kMaxFolderChars));
  return result;
}

WorkFolder DetermineWorkFolder() {
  WorkFolder result = LocateWorkFolder();
  if (result.isAppData) {
    CreateDirectoryPath(result.path);
    SetCurrentDirectoryW(result.path.c_str());
  }
  return result;
}

}  // namespace qws
