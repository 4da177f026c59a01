// What a scan is asked to do: the detection switches, how threats are dealt with, and the
// targets. The settings page's choices, the command line of qwscan and the resumed run each
// make one; the bridge takes nothing else. Platform-neutral.
#pragma once

#include <cstdint>
#include <string>

#include "targets/target_list.h"

namespace qws {

// The values the library's clean mode and the report know.
enum class CleanMode : int32_t {
  ReportOnly = 1,
  Automatic = 4,
};

struct ScanOptions {
  bool detectUnwanted = false;
  bool detectUnsafe = false;
  bool detectSuspicious = false;
  bool scanArchives = false;
  // The library's setting is always on; the report names it.
  bool selfExtractingArchives = true;
  // The anti-stealth variant: the library's own folder walk and the memory scan.
  bool antiStealth = false;
  // Files of a folder scanned at once; 0: one per processor.
  uint32_t threads = 0;

  bool operator==(const ScanOptions&) const = default;
};

struct ScanRequest {
  ScanOptions options;
  CleanMode cleanMode = CleanMode::ReportOnly;
  TargetList targets;

  bool operator==(const ScanRequest&) const = default;
};

// The scan that cleans one object a scan found: the same options, cleaning on, that object alone.
inline ScanRequest CleaningRequest(const ScanRequest& scan, std::u16string object) {
  return {scan.options, CleanMode::Automatic, TargetList({std::move(object)})};
}

}  // namespace qws
