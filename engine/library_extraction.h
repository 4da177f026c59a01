// The two scanning library variants that the program carries, written into its work folder, and
// the check that a library file there holds exactly the carried bytes before it is loaded. The
// work folder can be written by programs without the rights this program may run with: a file
// found there is never loaded on trust.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/scoped_handle.h"

namespace qws {

inline constexpr wchar_t kAntiStealthLibraryName[] = L"qlxs_apiW_a.dll";
inline constexpr wchar_t kPlainLibraryName[] = L"qlxs_apiW.dll";

// The bytes of the two variants a program carries (views into its resources, which stay mapped
// while it runs). Empty when it carries none.
struct CarriedLibraries {
  std::string_view antiStealth;
  std::string_view plain;

  std::string_view Variant(bool antiStealthVariant) const { return antiStealthVariant ? antiStealth : plain; }
};

// RCDATA 156 and 159 of `module`; the program itself when null.
CarriedLibraries LibrariesCarriedBy(HMODULE module = nullptr);

enum class LibraryFileState {
  Carried,     // the file held the carried bytes
  Written,     // there was none; the carried bytes were written
  Restored,    // it held other bytes and was rewritten, or moved aside and written anew
  Replaced,    // another file stands there that cannot be rewritten or moved (another program
               // holds it): it stays, and must not be loaded
  Missing,     // there is none, and none was written
  WriteFailed, // writing the carried bytes failed (a full disk): what is there is cut short
  NotCarried,  // nothing to compare with: the program carries no such library
};

// A library file checked against the carried bytes and, when they matched, held open for
// reading with others allowed only to read: nobody can write, rename or delete the file while
// the hold lasts, so what was checked is what a load made under it reads.
struct HeldLibraryFile {
  LibraryFileState state = LibraryFileState::Missing;
  ScopedHandle hold;  // valid exactly when the file holds the carried bytes
  DWORD error = 0;    // the system's reason when the file could not be opened

  bool holdsCarried() const { return hold.is_valid(); }
};

// Makes the file `path` hold `carried` and holds it so. A file with other bytes is rewritten,
// or, when it cannot be opened for writing, moved aside to a unique name in its folder and
// written anew; a missing file is written only when `writeMissing` is set. Restorations and
// refusals are logged.
HeldLibraryFile HoldCarriedLibrary(const std::wstring& path, std::string_view carried, bool writeMissing);

enum class LibraryExtraction {
  Done,      // both files hold the carried bytes
  Failed,    // a resource is missing, or a file could not be written
  Replaced,  // a file that is not ours is held by another program and could not be restored
};

// Makes the two library files in `folder` hold RCDATA 156 and 159 of `module` (the program
// itself when null). A file that already does is left as it is: another running copy of the
// program may have it loaded.
LibraryExtraction ExtractScannerLibrary(const wchar_t* folder, HMODULE module = nullptr);

}  // namespace qws
