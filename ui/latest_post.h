// Hands the UI thread the latest of the values a worker offers, through the posted-task
// channel: one task is queued at a time, so a worker that reports often never floods the queue,
// and the UI thread always sees the newest value. The receiver runs on the UI thread; one that
// refers to a window checks its lifetime token first.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ui/ui_task.h"

namespace qws {

template <class T>
class LatestPost : public std::enable_shared_from_this<LatestPost<T>> {
 public:
  using Receiver = std::function<void(T)>;

  static std::shared_ptr<LatestPost> Make(Receiver receiver) {
    return std::shared_ptr<LatestPost>(new LatestPost(std::move(receiver)));
  }

  // From any thread.
  void Offer(T value) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      pending_ = std::move(value);
      if (queued_) return;
      queued_ = true;
    }
    uitask::Post([self = this->shared_from_this()] { self->Deliver(); });
  }

 private:
  explicit LatestPost(Receiver receiver) : receiver_(std::move(receiver)) {}

  void Deliver() {
    std::optional<T> value;
    {
      std::lock_guard<std::mutex> lock(lock_);
      value.swap(pending_);
      queued_ = false;
    }
    if (value && receiver_) receiver_(std::move(*value));
  }

  const Receiver receiver_;
  std::mutex lock_;
  std::optional<T> pending_;
  bool queued_ = false;
};

}  // namespace qws
