// The detection driver: fetches the newest database, loads it, evaluates every product version
// on a worker, decides per vendor, and says when the results are ready.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/worker.h"
#include "detect/database_carrier.h"
#include "detect/detection_database.h"
#include "detect/detection_results.h"
#include "detect/rule_evaluation.h"
#include "detect/win_detection_system.h"

namespace qws {

// A downloaded database file with its signature.
struct DownloadedDatabase {
  std::string data;
  std::string signature;
};
// Fetches the database index and file; nothing on any failure or once `stop` is requested,
// which it honours soon (a download under way is closed).
using DatabaseDownload = std::function<std::optional<DownloadedDatabase>(std::stop_token stop)>;
// The chunks of the database the program carries; nothing when they cannot be found.
using BuiltInChunkSource = std::function<std::optional<BuiltInChunks>()>;

// The evaluator's operations, in the order a run calls them.
class CDetectBase {
 public:
  virtual ~CDetectBase() = default;
  virtual bool Begin() = 0;
  // Looks at `stop` before each version and returns early when it is requested.
  virtual void Evaluate(const std::vector<Vendor>& vendors, const DetectionProgress& progress,
                        std::stop_token stop) = 0;
  virtual std::vector<VendorResult> TakeResults() = 0;
  virtual void ReleaseResults() = 0;
};

// Evaluates the database's registry, file, service and status rules.
class CDetectFileRegs : public CDetectBase {
 public:
  explicit CDetectFileRegs(DetectionSystem& system) : evaluator_(system) {}
  bool Begin() override { return true; }
  void Evaluate(const std::vector<Vendor>& vendors, const DetectionProgress& progress,
                std::stop_token stop) override;
  std::vector<VendorResult> TakeResults() override { return std::move(results_); }
  void ReleaseResults() override { results_.clear(); }

 private:
  RuleEvaluator evaluator_;
  std::vector<VendorResult> results_;
};

class CDetectAV {
 public:
  CDetectAV(DatabaseDownload download, BuiltInChunkSource chunks);
  virtual ~CDetectAV();
  CDetectAV(const CDetectAV&) = delete;
  CDetectAV& operator=(const CDetectAV&) = delete;

  // Both run on the detection worker.
  virtual void OnProgress(int kind, uint32_t units);
  virtual void OnComplete();

  bool IsRunning() const { return running_; }
  bool IsDone() const { return done_; }
  // The "Company|Product" texts; false while the evaluation is not done.
  bool GetResultList(std::vector<std::wstring>* list) const;
  bool HasOtherProduct() const;
  // The report's compatibility lines, each ending in CR LF.
  std::u16string CompatibilityLines() const;
  // The same in the ANSI code page.
  std::string GetCompatibilityText() const;

 protected:
  // The starter's work: download, offer, prepare, start the detection worker.
  void RunStarter(std::stop_token stop);
  // Stops both workers and waits for them: a download under way is closed, the evaluation ends
  // after its current version. Nothing is killed.
  void StopThreads();

  // Touched by the UI thread only.
  Worker starter_;

 private:
  bool Prepare();
  void RunDetection(std::stop_token stop);

  DatabaseDownload download_;
  BuiltInChunkSource chunks_;
  WinDetectionSystem system_;
  std::unique_ptr<DetectionDatabase> database_;
  std::unique_ptr<CDetectBase> evaluator_;
  std::vector<VendorResult> results_;
  std::atomic<bool> running_{false};
  std::atomic<bool> done_{false};
  // Started by the starter; touched by the UI thread only once the starter has ended.
  Worker detection_;
};

// The one detector of the main window: started by the settings page each time it is shown, it
// calls the page's completion when the results are ready. The completion runs on the detection
// worker: the page passes the news on to its own thread.
class CDetectAVWrapper : public CDetectAV {
 public:
  using Completion = std::function<void()>;

  explicit CDetectAVWrapper(DatabaseDownload download = {},
                            BuiltInChunkSource chunks = nullptr);
  ~CDetectAVWrapper() override;

  // Does nothing while an evaluation runs or a start is under way.
  void Start(Completion completion);
  void OnComplete() override;

 private:
  std::mutex completionLock_;  // Start writes it while a finished evaluation may still read it
  Completion completion_;
};

// The 14 chunks of the carried database from the program's resources (RCDATA 2001 to 2014).
std::optional<BuiltInChunks> LoadBuiltInChunks(HMODULE module = nullptr);
inline constexpr int kFirstDetectionChunkResource = 2001;

}  // namespace qws
