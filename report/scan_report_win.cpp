/*
 * Gathers from Win32 the facts that the report header needs and hands them, with an ANSI encoder
 * and a log sink, to ScanReport::BuildAndSubmit. GatherReportFacts reads the program's path and
 * file version, the serial from the registry, the UTC and local clock, the time zone, the user's
 * country and the OS version. Each optional part stays empty when its call fails.
 * BuildAndSubmitScanReport passes ToAnsiCodePage as the encoder and WriteLogWhole as the log
 * entry.
 */
#include "report/scan_report_win.h"

#include <windows.h>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/reg_key.h"
#include "base/u16.h"
#include "base/work_folder.h"

namespace qws {

namespace {

// The serial is read into a buffer of this many bytes, its terminator included.
constexpr size_t kSerialBufferBytes = 100;
// The country buffer holds this many characters plus a terminator, and GetLocaleInfoW is given the
// full size of kCountryMaxChars + 1.
constexpr int kCountryMaxChars = 500;

CalendarTime ToCalendar(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

// Both TIME_ZONE_ID_STANDARD and TIME_ZONE_ID_UNKNOWN, a zone without daylight saving, take the
// standard branch. For example, Bias -60 with DaylightBias -60 gives -120 while daylight saving is
// in effect.
std::optional<TimeZoneFacts> CurrentTimeZone() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD state = GetTimeZoneInformation(&zone);
  if (state == TIME_ZONE_ID_INVALID) return std::nullopt;
  // The bias in effect now, so that the offset matches the local time beside it.
  if (state == TIME_ZONE_ID_DAYLIGHT) {
    return TimeZoneFacts{static_cast<int32_t>(zone.Bias + zone.DaylightBias),
                         ToU16(zone.DaylightName)};
  }
  return TimeZoneFacts{static_cast<int32_t>(zone.Bias + zone.StandardBias),
                       ToU16(zone.StandardName)};
}

std::optional<std::u16string> UserCountry() {
  wchar_t name[kCountryMaxChars + 1] = L"";
  // GetLocaleInfoW returns 0 on failure, including when the name does not fit, and the country is
  // then left out.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, name, kCountryMaxChars + 1) == 0) {
    return std::nullopt;
  }
  return ToU16(name);
}

std::optional<OsVersionFacts> SystemVersion() {
  // RtlGetVersion reports the real version whatever the program's manifest says.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion returns status 0 on success, and any other status leaves the version out.
  if (getVersion == nullptr || getVersion(&info) != 0) return std::nullopt;
  return OsVersionFacts{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                        info.dwPlatformId == VER_PLATFORM_WIN32_NT, ToU16(info.szCSDVersion)};
}

}  // namespace

// WideCharToMultiByte is called twice: first to size the output, then to fill it. The length is
// passed explicitly, so no terminator is counted. Empty input and a failed sizing call both give
// an empty string.
std::string ToAnsiCodePage(std::u16string_view text) {
  if (text.empty()) return {};
  const std::wstring wide = ToWide(text);
  const int length = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string ReadSerial() {
  RegKey key;
  if (key.OpenOrCreate(HKEY_LOCAL_MACHINE, kSerialKey, KEY_READ) != ERROR_SUCCESS) return {};
  const std::optional<std::wstring> serial = key.ReadString(kSerialValue, kSerialBufferBytes);
  if (!serial) return {};
  std::string ansi = ToAnsiCodePage(ToU16(*serial));
  // With the 100-byte buffer, an ANSI serial of 100 bytes or more has no room for its terminator
  // and is dropped as empty.
  return ansi.size() < kSerialBufferBytes ? ansi : std::string();
}

ReportFacts GatherReportFacts() {
  ReportFacts facts;
  const std::wstring program = ModulePath();
  // With no backslash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept.
  // "C:\Tools\qws.exe" gives "qws.exe".
  facts.executableName = ToU16(program.substr(program.find_last_of(L'\\') + 1));
  facts.fileVersion = GetFileVersionText(program);
  facts.serial = ReadSerial();
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  facts.utcTime = ToCalendar(utc);
  facts.localTime = ToCalendar(local);
  facts.timeZone = CurrentTimeZone();
  facts.country = UserCountry();
  facts.osVersion = SystemVersion();
  return facts;
}

bool BuildAndSubmitScanReport(const ScanReport& report, const ReportHandOver& handOver) {
  return report.BuildAndSubmit(GatherReportFacts(), ToAnsiCodePage, handOver,
                               [](std::string_view text) { WriteLogWhole(text); });
}

}  // namespace qws
