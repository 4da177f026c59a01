// What a scan found: the threat records and the counters the report and the result page read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/incomplete_objects.h"

namespace qws {

// What a run's receipt tells of an infected object beyond its threat record.
struct ThreatFileFacts {
  std::u16string file;    // the file (or target token) itself
  std::u16string member;  // the archive member the threat was found in; empty: the file itself
  // SHA-256 of the file's bytes (64 lower-case hex digits), read before cleaning; none when it
  // could not be read (a token, a locked file, or one the library had already deleted).
  std::optional<std::string> sha256;
  bool deleteAtRestart = false;  // the library could only schedule its deletion
};

struct ScanSummary {
  // Records of seven fields, each followed by '*' (threat_record.h).
  std::u16string threatRecords;
  int32_t found = 0;    // 'C' and 'I' records added
  int32_t cleaned = 0;  // 'C' records added
  int32_t scanned = 0;  // log items of the objects scanned one by one
  // Lines of the security product detection, each ending in CR LF.
  std::u16string compatibilityText;
  int32_t engineBuild = 0;
  bool restartRequired = false;
  bool browserReinstallAdvised = false;
  // Objects (or archive members) that were not scanned completely, each listed once.
  std::vector<IncompleteObject> incomplete;
  // By the threat record's file name.
  std::map<std::u16string, ThreatFileFacts> threatFiles;
};

}  // namespace qws
