// Work done by several threads at once and handed back in the order it was given: a folder scan
// scans files in parallel while its caller still sees one file after the other. The thread that
// adds items is the one that receives them; only `work` runs on the workers.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qws {

template <class Item>
class OrderedWork {
 public:
  using Work = std::function<void(Item&)>;
  using Deliver = std::function<void(Item&)>;

  // With fewer than two threads every item is worked and delivered at once by Add: no thread
  // is started. At most `window` items (at least one per thread) wait for their delivery.
  OrderedWork(unsigned threads, size_t window, Work work, Deliver deliver)
      : work_(std::move(work)), deliver_(std::move(deliver)), window_limit_(std::max<size_t>(window, threads)) {
    if (threads < 2) return;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  // Items not delivered yet are dropped; the ones being worked on are waited for.
  ~OrderedWork() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      for (Slot* slot : pending_) slot->state = State::kSkipped;
      pending_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Adds an item; one that needs no work is delivered in its turn all the same. Then delivers
  // what is ready, waiting while the window is over full. An exception `work` threw reaches the
  // caller here or in Finish, when that item's turn comes; the others stay, to be delivered by
  // the next Add or Finish.
  void Add(Item item, bool needs_work = true) {
    if (workers_.empty()) {
      if (needs_work) work_(item);
      deliver_(item);
      return;
    }
    std::unique_lock lock(mutex_);
    // Taken before anything is handed over: a failure thrown then loses no item.
    auto slot = std::make_unique<Slot>(std::move(item));
    if (needs_work) {
      pending_.push_back(slot.get());
      work_ready_.notify_one();
    } else {
      slot->state = State::kDone;
    }
    window_.push_back(std::move(slot));
    while (window_.size() > window_limit_) HandOver(lock, true);
    HandOver(lock, false);
  }

  // Items not yet begun are dropped, never delivered; the ones under way are, by Finish.
  void SkipPending() {
    std::lock_guard lock(mutex_);
    for (Slot* slot : pending_) slot->state = State::kSkipped;
    pending_.clear();
    done_.notify_all();
  }

  // Waits for every item and delivers them.
  void Finish() {
    std::unique_lock lock(mutex_);
    while (!window_.empty()) HandOver(lock, true);
  }

 private:
  enum class State { kWaiting, kDone, kSkipped };
  struct Slot {
    explicit Slot(Item i) : item(std::move(i)) {}
    Item item;
    State state = State::kWaiting;
    std::exception_ptr failure;
  };

  // Delivers the finished items at the window's front, outside the lock; with `wait`, waits for
  // the front one first.
  void HandOver(std::unique_lock<std::mutex>& lock, bool wait) {
    if (wait) done_.wait(lock, [&] { return window_.front()->state != State::kWaiting; });
    while (!window_.empty() && window_.front()->state != State::kWaiting) {
      std::unique_ptr<Slot> slot = std::move(window_.front());
      window_.pop_front();
      if (slot->state == State::kSkipped) continue;
      lock.unlock();
      // Relocked on the way out, thrown or not: the caller's loop runs under the lock.
      struct Relock {
        std::unique_lock<std::mutex>& lock;
        ~Relock() { lock.lock(); }
      } relock{lock};
      if (slot->failure) std::rethrow_exception(slot->failure);
      deliver_(slot->item);
    }
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] { return quit_ || !pending_.empty(); });
      if (pending_.empty()) return;
      Slot* slot = pending_.front();
      pending_.pop_front();
      lock.unlock();
      try {
        work_(slot->item);
      } catch (...) {
        slot->failure = std::current_exception();
      }
      lock.lock();
      slot->state = State::kDone;
      done_.notify_all();
    }
  }

  const Work work_;
  const Deliver deliver_;
  const size_t window_limit_;
  std::mutex mutex_;
  std::condition_variable work_ready_, done_;
  std::deque<std::unique_ptr<Slot>> window_;  // in the order added
  std::deque<Slot*> pending_;                 // not yet begun
  bool quit_ = false;
  std::vector<std::thread> workers_;  // last: started once the rest is there
};

}  // namespace qws
