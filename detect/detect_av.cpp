/*
 * Drives product detection on two workers. A starter thread may download a database and offer it
 * to the DetectionDatabase; Prepare then loads the downloaded or carried copy and builds a
 * CDetectFileRegs evaluator. A detection worker evaluates the product versions, keeps the vendors
 * DecideVendor accepts, removes duplicates and publishes them in results_. The running_ and done_
 * flags link these stages: Prepare refuses while either is set, and the result getters answer only
 * once done_ is set. StopThreads must stop the starter before the detection worker, because the
 * starter can still start it; the wrapper adds a completion callback guarded by a mutex.
 */
#include "detect/detect_av.h"

#include <system_error>

#include "base/log.h"
#include "base/resource_bytes.h"
#include "base/u16.h"
#include "detect/detection_public_key.h"

namespace qws {

namespace {

// Two passes: the first WideCharToMultiByte call only measures the output, and the second fills a
// buffer of that size. A measure of zero or less gives an empty string.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const std::wstring wide = ToWide(text);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                        bytes, nullptr, nullptr);
  }
  return narrow;
}

}  // namespace

void CDetectFileRegs::Evaluate(const std::vector<Vendor>& vendors,
                               const DetectionProgress& progress, std::stop_token stop) {
  // Counts all rules first, so the progress callback gets its total as kind 1; each ruleDone call
  // then reports kind 2 with the running count. For example, 3 products of 4 rules each give a
  // total of 12.
  uint32_t total = 0;
  for (const Vendor& vendor : vendors) {
    for (const CProduct& product : vendor.products) total += static_cast<uint32_t>(product.RuleCount());
  }
  if (progress) progress(1, total);
  uint32_t done = 0;
  const auto ruleDone = [&] {
    if (progress) progress(2, ++done);
  };
  for (const Vendor& vendor : vendors) {
    VendorResult result;
    result.vendorId = vendor.id;
    result.company = vendor.company;
    for (const CProduct& product : vendor.products) {
      // Checked before each product, so a stop ends at a version boundary. The vendor being read
      // is not pushed, and results_ keeps only the vendors finished before it.
      if (stop.stop_requested()) return;
      bool found = false;
      DetectionMatch match = evaluator_.EvaluateVersion(product, vendor.id, &found, ruleDone);
      if (found) result.candidates.push_back(std::move(match));
    }
    // Only vendors with at least one matching version are kept.
    if (!result.candidates.empty()) results_.push_back(std::move(result));
  }
}

CDetectAV::CDetectAV(DatabaseDownload download, BuiltInChunkSource chunks)
    : download_(std::move(download)), chunks_(std::move(chunks)) {
  // Without a chunk source, the program's own resources are read.
  if (!chunks_) chunks_ = [] { return LoadBuiltInChunks(); };
}

CDetectAV::~CDetectAV() { StopThreads(); }

void CDetectAV::OnProgress(int, uint32_t) {}
void CDetectAV::OnComplete() {}

void CDetectAV::StopThreads() {
  // The starter first: until it has ended it may still start the detection worker.
  starter_.RequestStop();
  starter_.Join();
  detection_.RequestStop();
  detection_.Join();
  running_ = false;
}

void CDetectAV::RunStarter(std::stop_token stop) {
  std::optional<DownloadedDatabase> downloaded;
  if (download_ && !stop.stop_requested()) downloaded = download_(stop);
  // Created on the first start only and kept for later starts. When DetectionPublicKey gives none,
  // a default-constructed key is used.
  if (!database_) {
    database_ = std::make_unique<DetectionDatabase>(
        DetectionPublicKey().value_or(crypto::DsaPublicKey{}));
  }
  // Offered only while no evaluation has finished or runs. AcceptDownloaded drops any earlier
  // download before it checks this one, and a rejection is only logged.
  if (downloaded && !done_ && !running_) {
    if (!database_->AcceptDownloaded(downloaded->data, downloaded->signature)) {
      WriteLog(L"Product detection: the downloaded database was rejected\r\n");
    }
  }
  // running_ is set before the worker starts, so Prepare and Start see it at once. If the thread
  // cannot be created, the evaluator and the loaded database are released and the flags return to
  // their values before the start.
  if (!stop.stop_requested() && Prepare()) {
    running_ = true;
    done_ = false;
    try {
      detection_.Start([this](std::stop_token detectionStop) { RunDetection(detectionStop); });
    } catch (const std::system_error&) {
      running_ = false;
      evaluator_.reset();
      database_->Release();
    }
  }
}

bool CDetectAV::Prepare() {
  // The detection runs once per run of the program.
  if (done_ || running_) return false;
  // Without its chunks the carried copy fails to load; an accepted download can still be used.
  const auto chunks = chunks_();
  if (!chunks) WriteLog(L"Product detection: the carried database is missing\r\n");
  // Load returns 0 on success; any other result leaves no evaluator.
  if (database_->Load(chunks.value_or(BuiltInChunks{}), system_) != 0) {
    WriteLog(L"Product detection: the database does not load\r\n");
    return false;
  }
  evaluator_ = std::make_unique<CDetectFileRegs>(system_);
  // A failed Begin undoes the evaluator and the load, so a later start can try again.
  if (!evaluator_->Begin()) {
    evaluator_.reset();
    database_->Release();
    done_ = false;
    return false;
  }
  return true;
}

// Publishes results_ before the atomic flags are stored, so a reader that sees done_ also sees
// these results.
void CDetectAV::RunDetection(std::stop_token stop) {
  evaluator_->Evaluate(
      database_->vendors(), [this](int kind, uint32_t units) { OnProgress(kind, units); }, stop);
  std::vector<VendorResult> results = evaluator_->TakeResults();
  std::erase_if(results, [](VendorResult& vendor) { return !DecideVendor(vendor.candidates); });
  RemoveDuplicates(results);
  results_ = std::move(results);
  // A stopped evaluation does not count as done, so a later Prepare may run it again; the partial
  // results stay in results_ until then.
  done_ = !stop.stop_requested();
  running_ = false;
  if (done_) OnComplete();
}

bool CDetectAV::GetResultList(std::vector<std::wstring>* list) const {
  // The list is cleared only after this check, so a false return leaves it untouched.
  if (!done_ || !list) return false;
  list->clear();
  for (const std::u16string& text : ResultListTexts(results_)) list->push_back(ToWide(text));
  return true;
}

bool CDetectAV::HasOtherProduct() const { return done_ && qws::HasOtherProduct(results_); }

std::string CDetectAV::GetCompatibilityText() const { return ToAnsi(CompatibilityLines()); }

std::u16string CDetectAV::CompatibilityLines() const {
  // Running takes precedence over Done; the time comes from a fresh WinDetectionSystem.
  const DetectionState state = running_ ? DetectionState::Running
                               : done_  ? DetectionState::Done
                                        : DetectionState::NotFinished;
  return CompatibilityText(state, results_, WinDetectionSystem().Now());
}

CDetectAVWrapper::CDetectAVWrapper(DatabaseDownload download, BuiltInChunkSource chunks)
    : CDetectAV(std::move(download), std::move(chunks)) {}

CDetectAVWrapper::~CDetectAVWrapper() { StopThreads(); }

void CDetectAVWrapper::Start(Completion completion) {
  // Ignored while an evaluation or a starter runs. The completion is replaced under the lock
  // because a finishing detection worker may be calling the previous one.
  if (IsRunning() || starter_.Running()) return;
  {
    std::lock_guard<std::mutex> lock(completionLock_);
    completion_ = std::move(completion);
  }
  try {
    starter_.Start([this](std::stop_token stop) { RunStarter(stop); });
  } catch (const std::system_error&) {
    // Not started: the page keeps searching, as after a failed load.
    starter_.Join();
  }
}

void CDetectAVWrapper::OnComplete() {
  // Runs on the detection worker; the lock keeps Start from replacing the completion while it
  // runs.
  std::lock_guard<std::mutex> lock(completionLock_);
  if (completion_) completion_();
}

std::optional<BuiltInChunks> LoadBuiltInChunks(HMODULE module) {
  // Uses the executable's own module when none is given, and reads the chunks in resource order
  // from kFirstDetectionChunkResource upward.
  if (!module) module = GetModuleHandleW(nullptr);
  BuiltInChunks chunks;
  for (size_t i = 0; i < kBuiltInChunkCount; ++i) {
    // Every chunk starts with its byte count, so an empty one is as bad as a missing one.
    chunks[i] = RcdataBytes(module, kFirstDetectionChunkResource + static_cast<int>(i));
    if (chunks[i].empty()) return std::nullopt;
  }
  return chunks;
}

}  // namespace qws
