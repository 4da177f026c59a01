/*
 * Keeps the log folder behind its own lock. Each entry opens the log file, seeks to its end and
 * writes under a second lock, so threads never open it at the same time.
 */
#include "base/log.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "base/scoped_handle.h"

namespace qws {

namespace {

std::mutex g_folderLock;
// Entries from the engine threads would otherwise meet the main thread's open file and be lost.
std::mutex g_writeLock;
std::wstring g_folder = L".";

// The length is given explicitly, so the result holds just the converted bytes, without a
// terminator.
std::string ToAnsi(std::wstring_view text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

}  // namespace

void SetLogFolder(std::wstring folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = std::move(folder);
}

std::wstring LogFolder() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  return g_folder;
}

// The path is built anew on each call, so entries written after SetLogFolder go to the new folder.
std::wstring LogFilePath() { return LogFolder() + L"\\log.txt"; }

namespace {

// Appends "hh:mm:ss ", then `text` as it is.
void AppendEntry(std::string_view text) {
  wchar_t time[32] = L"";
  // Uses the user's locale with a 24-hour clock. If formatting fails, `time` stays empty and the
  // entry starts with a space.
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, L"hh:mm:ss", time, 32);

  std::string entry = ToAnsi(time);
  entry.push_back(' ');
  entry += text;

  std::lock_guard<std::mutex> lock(g_writeLock);
  // OPEN_ALWAYS creates the file when it is missing; if the file cannot be opened, the entry is
  // lost without notice.
  ScopedHandle file(CreateFileW(LogFilePath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                nullptr));
  if (!file) return;
  SetFilePointer(file.get(), 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file.get(), entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
}

}  // namespace

void WriteLog(std::wstring_view message) {
  std::string text = ToAnsi(message);
  // Only WriteLog cuts its text; WriteLogWhole passes its text on unchanged.
  if (text.size() > kLogMessageMaxBytes) text.resize(kLogMessageMaxBytes);
  AppendEntry(text);
}

void WriteLogWhole(std::string_view ansiText) { AppendEntry(ansiText); }

}  // namespace qws
