// Where the program keeps its work: the folder of the scanning library, its modules, the
// quarantine and the scan plan.
#pragma once

#include <windows.h>

#include <string>

namespace qws {

inline constexpr wchar_t kWorkFolderSuffix[] = L"\\Quellix\\QuellixWebSweep";

struct WorkFolder {
  std::wstring path;  // without a trailing backslash; empty when nothing could be determined
  bool isAppData = false;
};

// The local application data folder's "Quellix\QuellixWebSweep", created and made current;
// the running program's folder when the former cannot be determined.
WorkFolder DetermineWorkFolder();
// The same path, without creating it or changing the current directory.
WorkFolder LocateWorkFolder();

// The full path of the running program.
std::wstring ModulePath();

}  // namespace qws
