// Turns the scanning library's logs into threat records of the summary, with fingerprints, and
// collects the objects that the restart's scan plan names. Called by the scan on its worker
// thread; every change to the summary and to that list is made under the scan bridge's results
// lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/incomplete_objects.h"
#include "report/scan_log.h"
#include "report/scan_summary.h"
#include "report/threat_record.h"

namespace qws {

// The result bit that says cleaning finishes only after a restart.
inline constexpr uint32_t kRestartRequiredFlag = 8;
// The action code of the library's folder scan for a file it cleaned that is deleted at the
// next restart.
inline constexpr int32_t kDeletedAtRestartAction = 2;

// What the library's scan result says about one object.
struct ObjectResult {
  bool infected = false;
  bool cleaned = false;
  uint32_t flags = 0;
};

// Reads the fingerprints of a file by its path (the Win32 side opens real files).
class FileFingerprinter {
 public:
  virtual ~FileFingerprinter() = default;
  virtual FileFingerprints SingleObject(std::u16string_view path) = 0;
  virtual FileFingerprints DirectoryScan(std::u16string_view path) = 0;
  // SHA-256 of the content as lower-case hex; nothing when the file cannot be read whole.
  virtual std::optional<std::string> Sha256(std::u16string_view path) = 0;
};

class ThreatRecorder {
 public:
  // `cleanedAtRestart` receives the name of every object that a cleaning scan (one the user
  // asked for, by a choice on the threat list or by cleaning automatically) cleaned but could
  // only delete at the restart. Objects left infected, only reported, or deleted at once are not
  // added: the run after the restart cleans these objects and nothing else.
  ThreatRecorder(ScanSummary& summary, std::vector<std::u16string>& cleanedAtRestart,
                 std::mutex& resultsLock, FileFingerprinter& fingerprinter)
      : summary_(summary),
        cleanedAtRestart_(cleanedAtRestart),
        resultsLock_(resultsLock),
        fingerprinter_(fingerprinter) {}

  // The fingerprints of an object found infected by the first, log-only scan, taken before
  // the cleaning scan can remove the file, its SHA-256 kept in the summary's threat files. The
  // memory and autostart tokens (`isToken`) have none.
  FileFingerprints FingerprintsBeforeCleaning(std::u16string_view object, bool isToken);

  // After an object scanned one by one (the cleaning scan's outcome and log when there was
  // one): sets the restart flag, adds the log's items to the scanned count, and records the
  // threat, or with `sampleExtensions` a clean browser extension file as a sample.
  void RecordSingleObject(std::u16string_view object, bool isToken, const ObjectResult& outcome,
                          const ScanLog& log, const FileFingerprints& taken,
                          bool sampleExtensions);

  // From the library's log callback during its folder scan.
  void RecordDirectoryScanObject(const ScanLog& log, int32_t status, int32_t actionCode);

  void SetRestartRequired();

  // Lists the log's objects that were not scanned completely (each once).
  void RecordIncomplete(const ScanLog& log);

 private:
  void Append(const ThreatRecord& record, bool deletedAtRestart);
  // Merges what is known of a threat's file into the summary's threat files under `key`; a
  // SHA-256 read earlier is kept when this one could not be read.
  void NoteThreatFile(const std::u16string& key, ThreatFileFacts facts);

  ScanSummary& summary_;
  std::vector<std::u16string>& cleanedAtRestart_;
  std::mutex& resultsLock_;
  FileFingerprinter& fingerprinter_;
};

}  // namespace qws
