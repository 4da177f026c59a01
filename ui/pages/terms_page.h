// The terms-of-use page: the licence text, Accept and Decline, and the offer of a newer
// program version found by a check in the background.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "base/worker.h"
#include "ui/check_box.h"
#include "ui/message_content.h"
#include "ui/page_dlg.h"
#include "ui/persistent_selection_edit.h"
#include "ui/simple_controls.h"
#include "ui/square_button.h"
#include "ui/ui_task.h"

namespace qws {

// The new-version download's bar: full from 7,000,000 bytes on.
int NewVersionProgress(uint64_t bytes);

class CEulaDlg : public CPageDlg {
 public:
  struct Setup {
    std::wstring programPath;
    std::wstring workFolder;
    // Base of the version marker and the program copy.
    std::wstring downloadBaseUrl;
  };

  explicit CEulaDlg(Setup setup);
  ~CEulaDlg() override;

  void Refresh() override;
  bool newVersionAvailable() const { return newVersionAvailable_; }
  bool versionCheckRunning() const { return checkRunning_; }
  int progressShown() const { return progress_.pos(); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;
  std::optional<LRESULT> OnUserMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnDestroy() override;

 private:
  void OnVersionChecked(bool newer);
  void RunNewVersionDownload(std::stop_token stop, const std::weak_ptr<const bool>& alive);
  void OnNewVersionDownloaded(bool downloaded);
  void OnAccept();
  void OnDecline();
  void SetButtonsEnabled(bool enabled);

  const Setup setup_;  // read by the download worker too
  CPersistentSelectionEdit text_;
  CCheckBox newVersion_;
  CProgressBar progress_;
  CSquareButton accept_;
  CSquareButton decline_;
  MessagePageContent declineQuestion_;
  bool newVersionAvailable_ = false;
  bool checkRunning_ = false;
  // The workers report through posted tasks that run only while this token lives.
  uitask::Alive alive_ = uitask::MakeAlive();
  // Last, so that they stop (and end their downloads) before anything they report to goes.
  Worker check_;
  Worker download_;
};

}  // namespace qws
