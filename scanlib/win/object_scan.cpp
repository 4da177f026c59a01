// One object: scan, log items, and cleaning into the quarantine.
#include <windows.h>

#include <algorithm>

#include "base/u16.h"
#include "scanlib/win/file_source.h"
#include "scanlib/win/library_state.h"

namespace qws::scan {
namespace {

// Scans one path with the engine, writes log items for parts not scanned completely, for threats
// and optionally for clean objects, and can quarantine and delete an infected file. ScanObject
// returns an ObjectOutcome that AccountOutcome then adds into the running scan totals. A path of
// the form drive letter, colon, backslash, boot token is read as the first sector of that volume
// instead of as a file. Cleaning goes through QuarantineFile first, so a file is deleted only
// after its copy has been stored.
constexpr wchar_t kBootToken[] = L"${Boot}";
constexpr size_t kSectorSize = 512;

std::wstring Wide(const std::string& utf8) { return ToWide(Utf8ToU16(utf8)); }

// Matches only the exact form, e.g. L"C:\\${Boot}" of size 3 + 7 = 10; anything after the token or
// before the drive makes it an ordinary file path.
bool IsBootItem(const std::wstring& path) {
  const size_t n = std::wstring(kBootToken).size();
  return path.size() == 3 + n && path[1] == L':' && path[2] == L'\\' && path.compare(3, n, kBootToken) == 0;
}

// One item for each part of the object that was not scanned completely.
void AddIncomplete(const std::vector<Incomplete>& incomplete, const std::wstring& path, qlxs_scan_log_list& log) {
  for (const Incomplete& part : incomplete) {
    // An empty member stands for the object itself; a named member is shown after the object path
    // behind a » separator.
    const std::wstring object = part.member.empty() ? path : path + L" \u00BB " + ToWide(part.member);
    log.Add(object, ToWide(qlxs::kIncompleteResult), L"",
            ToWide(qlxs::IncompleteExtra(part.reason, Utf8ToU16(part.detail))));
  }
}

// Access-denied and missing-privilege errors get the access reason with no detail; any other code
// is reported as unreadable with the number in the detail, e.g. "could not be opened (error 32)".
Incomplete NotOpened(DWORD error) {
  const bool denied = error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD;
  return {u"", denied ? qlxs::IncompleteReason::kAccessDenied : qlxs::IncompleteReason::kUnreadable,
          denied ? "" : "could not be opened (error " + std::to_string(error) + ")"};
}

// Copies the file into the quarantine, then deletes it; a file that cannot be deleted now is
// deleted at the next restart.
int32_t Clean(qlxs_scanner& scanner, const std::wstring& path, const std::wstring& threat) {
  if (!QuarantineFile(scanner, path, threat)) return -1;  // never delete what is not kept
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Clears the read-only bit so that DeleteFileW can succeed; when the attributes cannot be read
  // this step is skipped.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(path.c_str())) return QLXS_ACTION_DELETED;
  // A null target with the delay flag asks for the file to be deleted at the next restart instead
  // of moved.
  if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return QLXS_ACTION_DELETE_AT_RESTART;
  return -1;
}

}  // namespace

// Counts one object per call; an object can raise errors and threats in the same call.
void AccountOutcome(qlxs_scan_result& result, const ObjectOutcome& outcome) {
  ++result.objects_scanned;
  if (outcome.unreadable) ++result.errors;
  if (outcome.infected) {
    ++result.threats_found;
    result.infected = 1;
  }
  if (outcome.cleaned) ++result.threats_cleaned;
  // Recomputed from the totals on every call, so it holds only while every threat found so far was
  // cleaned: 2 found and 1 cleaned gives false, and no threats at all gives false.
  result.cleaned = result.threats_found > 0 && result.threats_cleaned == result.threats_found;
  if (outcome.restart) result.flags |= QLXS_RESULT_RESTART_REQUIRED;
}

ObjectOutcome ScanObject(qlxs_scan_setup& setup, const qlxs_scan_mode& mode, const std::wstring& path,
                         qlxs_scan_log_list& log) {
  ObjectOutcome outcome;
  ScanReport report;
  if (IsBootItem(path)) {
    // E.g. "C:\${Boot}" becomes the raw volume "\\.\C:", whose first 512 bytes are the boot
    // sector.
    const std::wstring volume = L"\\\\.\\" + path.substr(0, 2);
    FileSource device(volume);
    std::string sector(kSectorSize, '\0');
    DWORD got = 0;
    // A read that succeeds with zero bytes is treated as a failure too, so the engine never scans
    // an empty sector.
    if (!device.is_open() || !ReadFile(device.handle(), sector.data(), kSectorSize, &got, nullptr) || got == 0) {
      const Incomplete failure = device.is_open()
          ? Incomplete{u"", qlxs::IncompleteReason::kUnreadable, "the boot sector could not be read"}
          : NotOpened(device.open_error());
      AddIncomplete({failure}, path, log);
      outcome.unreadable = true;
      return outcome;
    }
    // Shrinks the buffer to the bytes actually read so no trailing zeros are scanned.
    sector.resize(got);
    MemorySource source(std::move(sector));
    report = setup.engine->Scan(source, setup.switches);
  } else {
    // Below, find_last_of gives npos for a path without separators and npos + 1 wraps to 0, so the
    // whole path is passed as the name.
    FileSource file(path);
    if (!file.is_open()) {
      AddIncomplete({NotOpened(file.open_error())}, path, log);
      outcome.unreadable = true;
      return outcome;
    }
    // The file's name names the one member of a single-stream compressed file.
    report = setup.engine->Scan(file, setup.switches, {}, ToU16(path.substr(path.find_last_of(L"\\/") + 1)));
  }
  outcome.unreadable = report.unreadable;
  AddIncomplete(report.incomplete, path, log);
  // Counts the object plus its scanned members, e.g. an archive with 3 scanned members adds 4.
  CountScan(*setup.scanner, 1 + report.members_scanned, report.infected ? Wide(report.threat) : L"");
  if (!report.infected) {
    // An object that is itself listed as not scanned completely has its item already.
    const bool listed = std::any_of(report.incomplete.begin(), report.incomplete.end(),
                                    [](const Incomplete& part) { return part.member.empty(); });
    // Skipped when an item for the whole object was already written by AddIncomplete, so one
    // object never gets both items.
    if (mode.log_clean && !listed) log.Add(path, kResultOk);
    return outcome;
  }

  outcome.infected = true;
  const std::wstring threat = Wide(report.threat);
  std::wstring action;
  // Boot items are only reported: they get no action and are never quarantined or deleted.
  if (mode.clean && !IsBootItem(path)) {
    const int32_t cleaned = Clean(*setup.scanner, path, threat);
    outcome.cleaned = cleaned > 0;
    outcome.restart = cleaned == QLXS_ACTION_DELETE_AT_RESTART;
    // Any failure from Clean, including -1, is recorded as no action, while the log text still
    // says the cleaning failed.
    outcome.action = cleaned > 0 ? cleaned : QLXS_ACTION_NONE;
    action = cleaned == QLXS_ACTION_DELETED ? kActionDeleted
           : cleaned == QLXS_ACTION_DELETE_AT_RESTART ? kActionDeleteAtRestart
                                                      : kActionCleanFailed;
  }
  log.Add(path, threat, action);
  // A second item names the infected member inside the object, in the same » form as incomplete
  // members.
  if (!report.member.empty()) log.Add(path + L" \u00BB " + ToWide(report.member), threat);
  return outcome;
}

}  // namespace qws::scan
