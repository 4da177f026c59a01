#include "ui/result_page_logic.h"

#include <cstdio>

#include "base/string_ids.h"
#include "resources/resource_ids.h"

namespace qws {

namespace {

constexpr uint32_t kCleanTitleColour = 0x1ABB77;
constexpr uint32_t kThreatTitleColour = 0x3942E0;

}  // namespace

ResultLook LookOfResult(const ResultFigures& figures) {
  ResultLook look;
  const bool infected = figures.infectedFiles > 0;
  // The cleaning run adds its count to the scan's: more cleaned than found is all cleaned.
  const bool allCleaned = figures.cleanedThreats >= figures.infectedFiles;
  const bool back = !figures.cleanedAutomatically;
  if (figures.failed) {
    // Whatever was counted before, a scan that failed is no result to clean from.
    look.state = 4;
    look.titleId = IDS_SCAN_FAILED;
  } else if (!infected) {
    look.state = 1;
    look.titleId = IDS_NO_THREATS_FOUND;
  } else if (allCleaned || !figures.restartRequired) {
    look.state = 2;
    look.titleId = allCleaned ? IDS_THREATS_FOUND_AND_CLEANED : IDS_THREATS_FOUND;
  } else {
    look.state = 3;
    look.titleId = IDS_THREATS_FOUND;
  }
  const bool clean = !figures.failed && (!infected || allCleaned);
  look.iconId = clean ? IDR_CLEAN_ICON_PNG : IDR_THREAT_ICON_PNG;
  look.titleColour = clean ? kCleanTitleColour : kThreatTitleColour;
  look.statusId = figures.failed ? IDS_FAILED_STATUS : figures.stoppedByUser ? IDS_STOPPED_BY_USER : IDS_FINISHED;
  look.failureTextId = figures.failed ? FailureTextId(figures.failure) : 0;

  switch (look.state) {
    case 1:
      look.buttons[0] = {true, IDS_FINISH, kChoiceFinal};
      break;
    case 2:
      look.buttons[0] = {true, IDS_FINISH, kChoiceFinal};
      look.buttons[1] = {back, IDS_BACK, kChoiceThreatList};
      break;
    case 3:
      look.buttons[0] = {true, IDS_RESTART_NOW, kChoiceRestartNow};
      look.buttons[1] = {true, IDS_RESTART_LATER, kChoiceRestartLater};
      look.buttons[2] = {back, IDS_BACK, kChoiceThreatList};
      break;
    default:
      // "Back" tries again from the settings, with the choices as they were.
      look.buttons[0] = {true, IDS_FINISH, kChoiceFinal};
      look.buttons[1] = {true, IDS_BACK, kChoiceSettings};
      break;
  }
  look.infectedHighlighted = infected;
  look.uninstallShown = look.state != 3;
  look.showListShown = (look.state == 2 || look.state == 3) && figures.cleanedAutomatically;
  look.quarantineShown = !figures.quarantineEmpty;
  look.removeQuarantineShown = figures.quarantineHasUnrestored;
  look.restartNoticeShown = look.state == 3;
  look.browserNoticeShown = figures.browserReinstallAdvised;
  look.notFullyScannedShown = !figures.notFullyScanned.empty();
  return look;
}

unsigned FailureTextId(ScanFailure failure) {
  switch (failure) {
    case ScanFailure::LibraryNotLoaded: return IDS_LIBRARY_NOT_LOADED;
    case ScanFailure::LibraryReplaced: return IDS_LIBRARY_REPLACED_TEXT;
    case ScanFailure::ScannerNotCreated: return IDS_SCANNER_NOT_CREATED;
    case ScanFailure::ModulesNotLoaded: return IDS_MODULES_NOT_LOADED;
    case ScanFailure::ScanNotStarted: return IDS_SCAN_NOT_STARTED;
    // A failure without a reason of its own is an error during the scan.
    case ScanFailure::ScanBrokeOff:
    case ScanFailure::None: break;
  }
  return IDS_SCAN_BROKE_OFF;
}

std::u16string ScanDurationText(int64_t hundredNanoseconds) {
  const long long seconds = hundredNanoseconds > 0 ? hundredNanoseconds / 10'000'000 : 0;
  char text[32];
  // "%02lld" keeps every digit of more than 99 hours.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace qws
