// The diagnostic log "log.txt": one timestamped entry per call, appended, never truncated.
#pragma once

#include <string>
#include <string_view>

namespace qws {

// "." until the main window sets the temporary-files folder.
void SetLogFolder(std::wstring folder);
std::wstring LogFolder();
std::wstring LogFilePath();

// Appends "hh:mm:ss " and the message; the message carries its own line end.
void WriteLog(std::wstring_view message);

// The same for text already in the ANSI code page, written whole: the scan report's copy, which
// readers of the log take as the report itself.
void WriteLogWhole(std::string_view ansiText);

// The largest message part WriteLog writes, in bytes of the ANSI code page.
inline constexpr size_t kLogMessageMaxBytes = 25499;

}  // namespace qws
