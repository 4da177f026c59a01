/*
 * Turns the system's network listings into sorted tree records and serves them from one background
 * thread. The owner queues NetworkRequests; the thread sleeps until woken, lists the newest queued
 * container through the NetworkEnumerator, removes it from the queue and passes any nonempty
 * result to Deliver, reporting busy changes on the way. The State is shared between the owner and
 * the thread's job, so a thread still inside a network call when Stop gives up keeps it alive, is
 * parked in LetGoWorkers and is removed by a later Start or Stop once it has ended.
 */
#include "targets/network_browse.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "targets/target_text_case.h"

namespace qws {

namespace {

// Folders take rank 0; any other kind ranks by its enum value, which gives the kinds one fixed
// order.
int KindRank(TargetNodeKind kind) {
  return kind == TargetNodeKind::FolderNode ? 0 : static_cast<int>(kind);
}

// Workers whose owner could not wait for a network call: each is joined once it has ended, by
// the next owner that comes by. The list is never destroyed, so the process's end waits for
// none of them.
class LetGoWorkers {
 public:
  static LetGoWorkers& Process() {
    static auto* workers = new LetGoWorkers;
    return *workers;
  }

  // Ended workers are removed first, so the list only grows by threads that are still running.
  void Add(std::unique_ptr<Worker> worker) {
    std::lock_guard<std::mutex> guard(lock_);
    JoinEnded();
    workers_.push_back(std::move(worker));
  }

  void Reap() {
    std::lock_guard<std::mutex> guard(lock_);
    JoinEnded();
  }

 private:
  // Removing an entry destroys a worker whose Running is false; running ones wait for a later Add
  // or Reap.
  void JoinEnded() {
    std::erase_if(workers_,
                  [](const std::unique_ptr<Worker>& worker) { return !worker->Running(); });
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace

bool TargetRecordBefore(const TargetRecord& a, const TargetRecord& b) {
  // Records of two different kinds that are not folders still need an order of their own, or
  // the sort would be given an inconsistent comparison.
  if (a.kind != b.kind) return KindRank(a.kind) < KindRank(b.kind);
  return LessIgnoringCase(a.name, b.name);
}

void SortTargetRecords(std::vector<TargetRecord>& records) {
  // Stable, so records of one kind whose names compare equal ignoring case keep their listing
  // order.
  std::stable_sort(records.begin(), records.end(), TargetRecordBefore);
}

std::u16string Capitalised(std::u16string_view text) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size(); ++i) out[i] = i == 0 ? FoldCase(out[i]) : LowerCase(out[i]);
  return out;
}

std::optional<TargetRecord> RecordFromNetResource(const NetResource& entry) {
  std::u16string raw;
  bool fromRemote = false;
  // The shown name is the first nonempty of local name, remote name, comment and provider; only a
  // remote name loses a leading double backslash.
  if (!entry.localName.empty()) {
    raw = entry.localName;
  } else if (!entry.remoteName.empty()) {
    raw = entry.remoteName;
    fromRemote = true;
  } else if (!entry.comment.empty()) {
    raw = entry.comment;
  } else {
    raw = entry.provider;
  }
  std::u16string display = raw;
  if (fromRemote && display.starts_with(u"\\\\")) display.erase(0, 2);

  TargetRecord record;
  switch (entry.displayType) {
    case kDisplayTypeDomain:
      record.kind = TargetNodeKind::DomainNode;
      display = Capitalised(display);
      break;
    case kDisplayTypeServer:
      record.kind = TargetNodeKind::ServerNode;
      display = Capitalised(display);
      break;
    // Keeps what follows the first backslash after any leading pair: the remote name \\SRV\docs
    // was already stripped to SRV\docs, the slash is found at 3, and docs remains.
    case kDisplayTypeShare: {
      record.kind = TargetNodeKind::ShareNode;
      const size_t start = display.starts_with(u"\\\\") ? 2 : 0;
      const size_t slash = display.find(u'\\', start);
      if (slash != std::u16string::npos) display.erase(0, slash + 1);
      break;
    }
    case kDisplayTypeNetwork:
      record.kind = TargetNodeKind::NetworkNode;
      break;
    // Any other display type is not shown in the tree.
    default:
      return std::nullopt;
  }
  if (display.empty()) return std::nullopt;
  // Cut after capitalising and share stripping, so the limit applies to the name as shown.
  if (display.size() > kNodeNameChars) display.resize(kNodeNameChars);
  record.name = std::move(display);
  if (record.kind == TargetNodeKind::ServerNode || record.kind == TargetNodeKind::ShareNode) {
    // The untrimmed, uncapitalised name, leading backslashes included.
    record.iconName = raw;
  }
  // The whole entry is kept so a later request can pass it back to Open as the container.
  record.resource = entry;
  return record;
}

std::vector<TargetRecord> EnumerateContainer(NetworkEnumerator& enumerator,
                                             const NetResource* container, std::stop_token stop) {
  std::vector<TargetRecord> records;
  {
    std::unique_ptr<NetworkEnumeration> enumeration = enumerator.Open(container);
    if (!enumeration) return records;
    std::vector<NetResource> entries;
    // Ends on NoMoreItems or Failed as well as on a stop; records gathered before a failure are
    // still returned.
    while (!stop.stop_requested() &&
           enumeration->Next(entries) == NetworkEnumeration::Status::Entries) {
      for (const NetResource& entry : entries) {
        if (stop.stop_requested()) break;
        if (auto record = RecordFromNetResource(entry)) records.push_back(std::move(*record));
      }
    }
  }
  if (!stop.stop_requested()) SortTargetRecords(records);
  return records;
}

struct NetworkWorker::State {
  std::unique_ptr<NetworkEnumerator> enumerator;
  Deliver deliver;
  BusyChanged busyChanged;
  // Atomic because busy() reads it on the owner's thread while the job writes it.
  std::atomic<bool> busy{false};

  mutable std::mutex lock;  // guards the queue and `wake`
  std::condition_variable_any changed;
  struct Queued {
    uint64_t id;
    NetworkRequest request;
  };
  std::vector<Queued> queue;
  uint64_t nextId = 0;
  bool wake = false;

  void SetBusy(bool value, const std::stop_token& stop) {
    busy = value;
    // No callback once a stop is requested, so a let-go worker does not reach the dialog.
    if (busyChanged && !stop.stop_requested()) busyChanged();
  }

  void Run(std::stop_token stop) {
    while (true) {
      {
        std::unique_lock<std::mutex> guard(lock);
        // False only when the stop arrives with no wake pending; one wake covers every request
        // queued before it, since the loop below drains the queue.
        if (!changed.wait(guard, stop, [&] { return wake; })) return;
        wake = false;
      }
      SetBusy(true, stop);
      while (!stop.stop_requested()) {
        Queued served;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (queue.empty()) break;
          // The newest request is copied out and stays queued while it is listed, so queued()
          // still counts it and Queue can take the lock meanwhile.
          served = queue.back();
        }
        std::vector<TargetRecord> records = EnumerateContainer(
            *enumerator, served.request.hasResource ? &served.request.resource : nullptr, stop);
        // A stop during the listing skips delivery and the busy reset; the job in Start clears
        // busy afterwards.
        if (stop.stop_requested()) return;
        {
          std::lock_guard<std::mutex> guard(lock);
          // Removed by id rather than by position, because requests queued during the listing now
          // sit behind it.
          std::erase_if(queue, [&](const Queued& q) { return q.id == served.id; });
        }
        if (!records.empty()) deliver(served.request, records, stop);
      }
      SetBusy(false, stop);
    }
  }
};

NetworkWorker::NetworkWorker(std::unique_ptr<NetworkEnumerator> enumerator, Deliver deliver,
                             BusyChanged busyChanged)
    : state_(std::make_shared<State>()) {
  state_->enumerator = std::move(enumerator);
  state_->deliver = std::move(deliver);
  state_->busyChanged = std::move(busyChanged);
}

// A zero wait: a worker that has not already ended is let go instead of waited for.
NetworkWorker::~NetworkWorker() { Stop(std::chrono::milliseconds(0)); }

bool NetworkWorker::Start() {
  // Also true after a Stop: the job runs at most once per object, since its end releases the
  // enumerator and callbacks.
  if (started_) return true;
  LetGoWorkers::Process().Reap();
  auto worker = std::make_unique<Worker>();
  try {
    worker->Start([state = state_](std::stop_token stop) {
      state->Run(stop);
      state->busy = false;
      // What the owner handed over goes before the job ends, so that the owner may free what
      // these refer to once it has seen the end.
      state->enumerator.reset();
      state->deliver = nullptr;
      state->busyChanged = nullptr;
    });
  } catch (const std::system_error&) {
    worker->Join();
    return false;
  }
  worker_ = std::move(worker);
  started_ = true;
  return true;
}

void NetworkWorker::Queue(NetworkRequest request) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->queue.push_back({state_->nextId++, std::move(request)});
  // A request queued before Start leaves wake set, so the first wait returns at once.
  state_->wake = true;
  state_->changed.notify_all();
}

bool NetworkWorker::Stop(std::chrono::milliseconds wait) {
  if (!worker_) return true;
  worker_->RequestStop();
  const bool ended = worker_->WaitFor(wait);
  if (ended)
    worker_->Join();
  else
    LetGoWorkers::Process().Add(std::move(worker_));
  worker_.reset();
  return ended;
}

bool NetworkWorker::running() const { return worker_ && !worker_->StopRequested(); }
bool NetworkWorker::busy() const { return state_->busy; }

size_t NetworkWorker::queued() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->queue.size();
}

}  // namespace qws
