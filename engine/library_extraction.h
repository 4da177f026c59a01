// The two scanning library variants that the program carries, written into its work folder.
#pragma once

#include <windows.h>

namespace qws {

inline constexpr wchar_t kAntiStealthLibraryName[] = L"qlxs_apiW_a.dll";
inline constexpr wchar_t kPlainLibraryName[] = L"qlxs_apiW.dll";

// Writes RCDATA 156 and 159 of `module` (the program itself when null) into the folder as the
// two library files. 0 on success, -1 when a resource is missing. A file that cannot be opened
// (because a running library holds it) is left as it is.
int ExtractScannerLibrary(const wchar_t* folder, HMODULE module = nullptr);

}  // namespace qws
