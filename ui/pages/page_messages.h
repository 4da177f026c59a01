// The step messages that pages post to the main window, and the answers it forwards to them.
#pragma once

#include <windows.h>

namespace qws {

// lparam: the page's own MessagePageContent, which stays alive while the page does.
inline constexpr UINT kStepShowMessage = WM_USER + 1;
// wparam: the message page's button, 1 (left) or 2 (right).
inline constexpr UINT kStepMessageAnswered = WM_USER + 2;
inline constexpr UINT kStepTermsAccepted = WM_USER + 3;
// wparam: 1 when the new version was downloaded, else 0; lparam: megabytes missing, else 0.
inline constexpr UINT kStepNewVersionDone = WM_USER + 4;
// The update page's end. wparam: UpdateStep; with Failed, lparam: UpdateFailure.
inline constexpr UINT kStepUpdateEnded = WM_USER + 7;
// The scan page's end. wparam: ScanStep; with Failed, lparam: the error code made positive.
inline constexpr UINT kStepScanEnded = WM_USER + 8;
// wparam: ThreatListStep (after Cleaned, the count is the threat list's threatsCleaned()).
inline constexpr UINT kStepThreatListDone = WM_USER + 9;
// wparam: the result page's choice (ResultChoice).
inline constexpr UINT kStepResultChoice = WM_USER + 10;
inline constexpr UINT kStepQuarantineBack = WM_USER + 12;

enum class UpdateStep : WPARAM {
  Done = 0,
  Failed = 1,
  Back = 2,  // the user pressed Stop
};
enum class UpdateFailure : LPARAM {
  None = 0,
  DiskSpace = 1,
  EarlierModulesInUse = 2,  // "Use older database" may be offered
  NoUsableModules = 3,
};

enum class ScanStep : WPARAM {
  Finished = 0,
  Failed = 1,
  Stopped = 2,  // the user pressed Stop
};

enum class ThreatListStep : WPARAM {
  NotCleaned = 0,  // "Do not clean"
  Cleaned = 1,
};

// Pages are children of the main window: their steps go to their parent.
inline bool PostStep(HWND page, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  return PostMessageW(GetParent(page), message, wparam, lparam) != FALSE;
}

inline bool PostUpdateEnded(HWND page, UpdateStep step, UpdateFailure failure = UpdateFailure::None) {
  return PostStep(page, kStepUpdateEnded, static_cast<WPARAM>(step), static_cast<LPARAM>(failure));
}

inline bool PostScanEnded(HWND page, ScanStep step, LPARAM failureCode = 0) {
  return PostStep(page, kStepScanEnded, static_cast<WPARAM>(step), failureCode);
}

inline bool PostThreatListDone(HWND page, ThreatListStep step) {
  return PostStep(page, kStepThreatListDone, static_cast<WPARAM>(step));
}

}  // namespace qws
