/*
 * Walks a folder tree twice for qlxs_scan_directory: the first walk only counts files into total_,
 * the second queues every folder and file into an OrderedWork pool whose workers run ScanStep and
 * whose delivery calls Deliver. FolderScan holds the caller's setup, mode, callbacks and result by
 * reference for one Run, along with the counts and the stop flag that both walks share. scans_ is
 * set only around the second walk, so Walk with counting false must run only inside Run. A
 * folder's subfolders are gathered while it is listed and visited after its find handle is closed,
 * so only one find handle is open at a time.
 */
#include "scanlib/win/folder_scan.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/ordered_work.h"
#include "base/scoped_handle.h"
#include "base/u16.h"

namespace qws::scan {
namespace {

// One step of the walk as the caller sees it: entering a folder, or a file and its scan.
struct Step {
  std::wstring path;
  bool folder = false;
  ObjectOutcome outcome{};
  qlxs_scan_log_list log{};
};

// A file that could not be scanned (out of memory, say) is logged so and the walk goes on: on
// a worker, an exception would end the process.
void ScanStep(qlxs_scan_setup& setup, const qlxs_scan_mode& mode, Step& step) {
  try {
    step.outcome = ScanObject(setup, mode, step.path, step.log);
  } catch (const std::exception& e) {
    step.outcome = {};
    step.outcome.unreadable = true;
    step.log.Add(step.path, ToWide(qlxs::kIncompleteResult), L"",
                 ToWide(qlxs::IncompleteExtra(qlxs::IncompleteReason::kUnreadable, Utf8ToU16(e.what()))));
  }
  // Both paths reach this Seal, so the log's items are built before Deliver hands the log to the
  // caller.
  step.log.Seal();
}

class FolderScan {
 public:
  FolderScan(qlxs_scan_setup& setup, const qlxs_scan_mode& mode, const qlxs_scan_dir_callbacks& callbacks,
             qlxs_scan_result& result)
      : setup_(setup), mode_(mode), callbacks_(callbacks), result_(result) {}

  void Run(const std::wstring& folder) {
    // The counting walk fills total_, which Deliver divides by for the percentage.
    Walk(folder, 0, true);
    const uint32_t threads = setup_.threads ? setup_.threads : DefaultScanThreads();
    // A few files ahead per thread keep the workers busy while the first one's turn waits.
    OrderedWork<Step> scans(
        threads, 4 * size_t{threads}, [this](Step& step) { ScanStep(setup_, mode_, step); },
        [this](Step& step) { Deliver(step); });
    scans_ = &scans;
    Walk(folder, 0, false);
    scans.Finish();
    scans_ = nullptr;
    if (!stopped_ && callbacks_.progress) callbacks_.progress(100, callbacks_.context);
  }

 private:
  void Walk(const std::wstring& folder, uint32_t depth, bool counting) {
    if (stopped_) return;
    // Folders are queued too, so each folder's notify arrives in walk order between the files
    // around it.
    if (!counting) scans_->Add(Step{folder, true}, false);
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found;
    ScopedFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!find.is_valid()) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Reparse-point folders such as junctions are not entered, so a link that points back up
        // the tree cannot make the walk loop.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(folder + name + L"\\");
      } else if (counting) {
        ++total_;
      } else {
        // Stop is polled before each file is queued. Once it answers true, pending scans are
        // skipped and every Walk still on the stack returns at its stopped_ check or after its
        // listing.
        if (callbacks_.stop && callbacks_.stop(callbacks_.context)) {
          stopped_ = true;
          scans_->SkipPending();
          return;
        }
        scans_->Add(Step{folder + name, false}, true);
      }
    } while (FindNextFileW(find.get(), &found));
    find.reset();
    // Depth 0 is the given folder, so a max_depth of 0 scans only its own files. The bound is at
    // most 4096 whatever the caller asks.
    if (depth >= std::min<uint32_t>(callbacks_.max_depth, 4096)) return;
    for (const std::wstring& inner : folders) Walk(inner, depth + 1, counting);
  }

  void Deliver(const Step& step) {
    if (step.folder) {
      if (callbacks_.notify) callbacks_.notify(QLXS_NOTIFY_FOLDER, step.path.c_str(), callbacks_.context);
      return;
    }
    if (callbacks_.notify) callbacks_.notify(QLXS_NOTIFY_FILE, step.path.c_str(), callbacks_.context);
    AccountOutcome(result_, step.outcome);
    ++done_;
    if (callbacks_.log) {
      const int32_t event = step.outcome.infected && !step.outcome.cleaned ? QLXS_EVENT_INFECTED : QLXS_EVENT_CLEAN;
      callbacks_.log(&step.log, callbacks_.context, event, step.outcome.action);
    }
    if (callbacks_.progress)
      callbacks_.progress(static_cast<int32_t>(total_ ? std::min<uint64_t>(done_ * 100 / total_, 100) : 100), callbacks_.context);
  }

  qlxs_scan_setup& setup_;
  const qlxs_scan_mode& mode_;
  const qlxs_scan_dir_callbacks& callbacks_;
  qlxs_scan_result& result_;
  OrderedWork<Step>* scans_ = nullptr;  // during the scanning walk
  uint64_t total_ = 0, done_ = 0;
  bool stopped_ = false;
};

}  // namespace

uint32_t DefaultScanThreads() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Any processor count is kept between 1 and 64, the same ceiling qlxs_scan_setup_set_threads
  // uses.
  return std::clamp<uint32_t>(info.dwNumberOfProcessors, 1, 64);
}

void ScanFolder(qlxs_scan_setup& setup, const qlxs_scan_mode& mode, const qlxs_scan_dir_callbacks& callbacks,
                const std::wstring& folder, qlxs_scan_result& result) {
  FolderScan(setup, mode, callbacks, result).Run(folder);
}

}  // namespace qws::scan
