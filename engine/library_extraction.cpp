#include "engine/library_extraction.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/resource_bytes.h"
#include "resources/resource_ids.h"

namespace qws {

namespace {

constexpr DWORD kReadBlock = 64 * 1024;
constexpr int kAsideAttempts = 16;

enum class Check { Matches, Differs, Absent, Unreadable };

struct Checked {
  Check check = Check::Absent;
  ScopedHandle hold;
  DWORD error = 0;
};

// Opens the file so that others may only read it, and compares its bytes with `carried` through
// that very handle.
Checked CheckFile(const std::wstring& path, std::string_view carried) {
  Checked result;
  result.hold.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!result.hold) {
    result.error = GetLastError();
    // A file another program holds with write or delete access cannot be held so: it is as
    // untrustworthy as one with other bytes.
    result.check = result.error == ERROR_FILE_NOT_FOUND || result.error == ERROR_PATH_NOT_FOUND ? Check::Absent
                                                                                                : Check::Unreadable;
    return result;
  }
  result.check = Check::Differs;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(result.hold.get(), &size) || static_cast<uint64_t>(size.QuadPart) != carried.size()) return result;
  crypto::Hasher hasher(crypto::DigestAlgorithm::Sha256);
  std::vector<char> block(kReadBlock);
  uint64_t total = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(result.hold.get(), block.data(), kReadBlock, &read, nullptr)) return result;
    if (read == 0) break;
    hasher.Update(block.data(), read);
    total += read;
  }
  if (total == carried.size() && hasher.Finish() == crypto::Sha256(carried)) result.check = Check::Matches;
  return result;
}

enum class Write { Written, CannotOpen, Failed };

// Failed: the file was opened but the bytes did not all go in (a full disk); `error` says why.
Write WriteCarried(const std::wstring& path, std::string_view carried, DWORD& error) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Write::CannotOpen;
  const DWORD size = static_cast<DWORD>(carried.size());
  DWORD written = 0;
  const BOOL wrote = WriteFile(file.get(), carried.data(), size, &written, nullptr);
  if (!wrote || written != size) {
    // A short write without an error: the disk is full.
    error = wrote ? ERROR_DISK_FULL : GetLastError();
    return Write::Failed;
  }
  return Write::Written;
}

// Renames the file to a name of its own beside it, so that its name is free for the carried
// bytes, and lets it go (it is deleted once its holder lets go). A holder that does not share
// deletion keeps it from being moved.
bool MoveAside(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    const std::wstring aside = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".old";
    if (MoveFileExW(path.c_str(), aside.c_str(), 0)) {
      DeleteFileW(aside.c_str());
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

HeldLibraryFile Held(LibraryFileState state, Checked&& checked) {
  HeldLibraryFile held;
  held.state = state;
  held.error = checked.error;
  if (checked.check == Check::Matches) held.hold = std::move(checked.hold);
  return held;
}

HeldLibraryFile NotHeld(LibraryFileState state, DWORD error = 0) {
  HeldLibraryFile held;
  held.state = state;
  held.error = error;
  return held;
}

}  // namespace

CarriedLibraries LibrariesCarriedBy(HMODULE module) {
  if (!module) module = GetModuleHandleW(nullptr);
  return {RcdataBytes(module, IDR_SCANLIB_ANTISTEALTH), RcdataBytes(module, IDR_SCANLIB_PLAIN)};
}

HeldLibraryFile HoldCarriedLibrary(const std::wstring& path, std::string_view carried, bool writeMissing) {
  if (carried.empty()) {
    WriteLog(L"The program carries no scanning library for " + path + L"\r\n");
    return NotHeld(LibraryFileState::NotCarried);
  }
  Checked checked = CheckFile(path, carried);
  if (checked.check == Check::Matches) return Held(LibraryFileState::Carried, std::move(checked));
  const bool existed = checked.check != Check::Absent;
  if (!existed && !writeMissing) return NotHeld(LibraryFileState::Missing, checked.error);
  const LibraryFileState repaired = existed ? LibraryFileState::Restored : LibraryFileState::Written;
  checked.hold.reset();

  // In place first; a file that cannot be opened for writing is moved out of the way.
  DWORD writeError = 0;
  Write write = WriteCarried(path, carried, writeError);
  if (write == Write::Written) {
    checked = CheckFile(path, carried);
    if (checked.check == Check::Matches) {
      if (existed) WriteLog(L"Scanning library " + path + L" differed from the program's own; rewritten\r\n");
      return Held(repaired, std::move(checked));
    }
  }
  if (write != Write::Failed && MoveAside(path)) {
    write = WriteCarried(path, carried, writeError);
    if (write == Write::Written) {
      checked = CheckFile(path, carried);
      if (checked.check == Check::Matches) {
        WriteLog(L"Scanning library " + path + L" differed from the program's own and could not be "
                 L"rewritten; moved aside and written anew\r\n");
        return Held(repaired, std::move(checked));
      }
    }
  }
  if (write == Write::Failed) {
    WriteLog(L"Scanning library " + path + L" could not be written: " + ErrorText(writeError) + L"\r\n");
    return NotHeld(LibraryFileState::WriteFailed, writeError);
  }
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return NotHeld(LibraryFileState::Missing, checked.error);
  WriteLog(L"Scanning library " + path + L" was replaced by another program and could not be restored; "
           L"it is not loaded\r\n");
  return NotHeld(LibraryFileState::Replaced, checked.error);
}

LibraryExtraction ExtractScannerLibrary(const wchar_t* folder, HMODULE module) {
  if (!folder || !*folder) return LibraryExtraction::Failed;
  const CarriedLibraries carried = LibrariesCarriedBy(module);
  if (carried.antiStealth.empty() || carried.plain.empty()) return LibraryExtraction::Failed;
  const std::wstring base = std::wstring(folder) + L"\\";
  bool replaced = false;
  for (const auto& [bytes, name] : {std::pair{carried.antiStealth, kAntiStealthLibraryName},
                                    std::pair{carried.plain, kPlainLibraryName}}) {
    const HeldLibraryFile file = HoldCarriedLibrary(base + name, bytes, true);
    if (file.state == LibraryFileState::Replaced)
      replaced = true;
    else if (!file.holdsCarried())
      return LibraryExtraction::Failed;
  }
  return replaced ? LibraryExtraction::Replaced : LibraryExtraction::Done;
}

}  // namespace qws
