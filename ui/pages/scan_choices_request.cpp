/*
 * Builds the engine's ScanRequest from the settings page's choices: the five detection switches
 * are copied one to one, the clean box picks Automatic or ReportOnly cleaning, and the targets are
 * expanded for the given system.
 */
#include "ui/pages/scan_choices_request.h"

#include "base/u16.h"

namespace qws {

ScanRequest ScanRequestOf(const ScanChoices& choices, const TargetSystem& system) {
  ScanRequest request;
  ScanOptions& options = request.options;
  options.detectUnwanted = choices.detectUnwanted;
  options.detectUnsafe = choices.detectUnsafe;
  options.detectSuspicious = choices.detectSuspicious;
  options.scanArchives = choices.scanArchives;
  options.antiStealth = choices.antiStealth;
  request.cleanMode = choices.cleanAutomatically ? CleanMode::Automatic : CleanMode::ReportOnly;
  request.targets = TargetListForScan(ToU16(choices.targets), system);
  return request;
}

}  // namespace qws
