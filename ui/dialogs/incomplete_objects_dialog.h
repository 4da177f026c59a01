// The list of objects the scan could not look into completely: one row each with the object's
// path, the archive member when it is one, and the reason; Close, Enter or Esc ends it.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "report/incomplete_objects.h"
#include "ui/dialog.h"
#include "ui/list_tool_tip.h"

namespace qws {

class CIncompleteObjectsDialog : public CDialog {
 public:
  explicit CIncompleteObjectsDialog(const std::vector<IncompleteObject>& objects);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code) override;

 private:
  void FillList();
  void FitColumns();

  // Object, archive member, reason: the texts of each row, made once.
  std::vector<std::array<std::wstring, 3>> rows_;
  std::u16string columnNames_;
  HWND list_ = nullptr;
  CListToolTip tip_;
};

// Runs the modal dialog over `owner`.
void ShowIncompleteObjects(const std::vector<IncompleteObject>& objects, HWND owner);

}  // namespace qws
