// The library's codes and constants that the bridge acts on; all other error codes are only
// logged. The bridge's own results keep the numbers the log and the pages have always shown.
#pragma once

#include <cstdint>

namespace qws {

inline constexpr uint32_t kErrorUpToDate = 0xD003;        // a failed update that counts as success
inline constexpr uint32_t kErrorAborted = 0xD004;         // the update was ended by qlxs_scanner_abort
inline constexpr uint32_t kErrorModulesDamaged = 0x9105;  // stored modules unusable
inline constexpr uint32_t kScannerVersion = 0x71330001;
inline constexpr uint32_t kMinimumEngineBuild = 22983;
// The scanner information entry that carries the build of the loaded modules.
inline constexpr uint32_t kEngineBuildInfoIndex = 2;
// The language the scan bridge gives the library; the update bridge leaves it at 0.
inline constexpr uint32_t kScanLanguageId = 1033;
// Out-flags bit of qlxs_scanner_update: new modules were stored and must be reloaded.
inline constexpr uint32_t kUpdateStoredModules = 1;

// Failures to reach the update server, after which other proxies are worth a try.
constexpr bool IsConnectionFailure(uint32_t code) {
  return (code >= 0x9203 && code <= 0x9205) || (code >= 0xA001 && code <= 0xA003) ||
         (code >= 0xA010 && code <= 0xA012) || (code >= 0xA101 && code <= 0xA105) ||
         code == 0xB103;
}

// What opening an engine, an update attempt and the update's retry loop return (0: success).
enum EngineResult : int {
  kEngineOk = 0,
  kUpdateOpenException = 31,   // an exception while the update bridge opened
  kUpdateOpenFailed = 32,      // the library, its exports or the scanner could not be had
  kUpdateLibraryReplaced = 33, // the library file is not the program's own and could not be
                               // restored: nothing was loaded
  kAttemptNotStarted = 42,     // no thread for the attempt
  kAttemptTimedOut = 43,       // no progress past 3 % within the watchdog time
  kUpdateIncomplete = 44,
  kModulesTooOld = 45,
  kUpdateException = 46,
  kUpdateStopped = 47,         // the owner asked the update to stop
  kScanOpenException = 51,
  kScanOpenFailed = 52,
  kScanException = 61,
};

}  // namespace qws
