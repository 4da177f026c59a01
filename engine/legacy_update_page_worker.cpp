/*
 * Runs one update from the update page and keeps a backup of the modules so that a failed update
 * can be undone. Unless this is a fresh start, the old backup is deleted. The bridge is opened
 * against the current modules, and if there is enough free space they are copied to OldModules;
 * modules that fail to open are deleted. UpdateWithRetries then runs. If it fails, the backup is
 * copied back and reopened. The final progress is -1 for too little space, -2 when the backup was
 * reinstated, and -3 when nothing usable remains.
 */
#include "engine/legacy_update_page_worker.h"

#include "base/file_utils.h"

namespace qws {

namespace {

constexpr uint64_t kUpdateFreeSpaceBytes = 157286400;  // 150 MB

void RemoveTree(const std::wstring& folder) { RecursiveRemoveDirectoryAndAllFiles(true, nullptr, folder); }

}  // namespace

void RunUpdatePageWorker(LegacyBridge& bridge, const std::wstring& workFolder, bool freshStart,
                         const FreeSpaceQuery& freeSpace) {
  bridge.workFolder = workFolder;
  bridge.progress = 0;
  // Both paths are cut to 1023 characters.
  const std::wstring modules = (workFolder + L"\\Modules\\").substr(0, 1023);
  const std::wstring old = (workFolder + L"\\OldModules\\").substr(0, 1023);
  bool backup = false;
  bool opened = false;

  if (!freshStart) {
    RemoveTree(old);
    if (bridge.OpenUpdateBridge() != 0) {
      RemoveTree(modules);
    } else {
      opened = true;
      if (freeSpace(workFolder) > kUpdateFreeSpaceBytes)
        backup = CopyDirectoryTree(modules, old, false, nullptr, nullptr, nullptr);
    }
  }
  // When the bridge opened, this space check is skipped.
  if (!opened && freeSpace(workFolder) < kUpdateFreeSpaceBytes) {
    bridge.progress = -1;
    return;
  }
  // The bridge opened for the backup is closed before the attempts open their own.
  if (opened) bridge.CloseWithWorkerKilled();

  if (bridge.UpdateWithRetries(workFolder) == 0) {
    bridge.CloseWithWorkerKilled();
    return;
  }
  // Without a backup there is nothing to restore.
  if (!backup) {
    bridge.progress = -3;
    return;
  }
  bridge.CloseWithWorkerKilled();
  RemoveTree(modules);
  CopyDirectoryTree(old, modules, false, nullptr, nullptr, nullptr);
  if (bridge.OpenUpdateBridge() == 0) {
    bridge.progress = -2;
  } else {
    RemoveTree(modules);
    RemoveTree(old);
    bridge.progress = -3;
  }
}

}  // namespace qws
