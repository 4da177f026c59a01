/*
 * Runs one job on a std::jthread and tracks its end through a State shared by the worker and the
 * thread's lambda, so Running and WaitFor ask under a mutex without joining. Start stops and joins
 * any earlier job before it makes a new State. Join and Detach drop it, after which Running reads
 * false and WaitFor true.
 */
#include "base/worker.h"

#include <condition_variable>
#include <mutex>

namespace qws {

struct Worker::State {
  std::mutex lock;
  std::condition_variable ended;
  bool running = false;
};

Worker::~Worker() {
  RequestStop();
  Join();
}

void Worker::Start(Job job) {
  RequestStop();
  Join();
  // Each job gets its own State: a detached thread keeps the one it captured, so it never clears
  // the running flag of a later job.
  auto state = std::make_shared<State>();
  state->running = true;
  // A thread that cannot be created throws before the worker counts as running.
  thread_ = std::jthread([state, job = std::move(job)](std::stop_token stop) {
    job(stop);
    std::lock_guard<std::mutex> guard(state->lock);
    state->running = false;
    state->ended.notify_all();
  });
  state_ = std::move(state);
}

void Worker::RequestStop() {
  if (thread_.joinable()) thread_.request_stop();
}

bool Worker::StopRequested() const { return thread_.joinable() && thread_.get_stop_token().stop_requested(); }

bool Worker::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->running;
}

bool Worker::WaitFor(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  std::unique_lock<std::mutex> guard(state_->lock);
  return state_->ended.wait_for(guard, timeout, [&] { return !state_->running; });
}

void Worker::Join() {
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

void Worker::Detach() {
  RequestStop();
  if (thread_.joinable()) thread_.detach();
  state_.reset();
}

}  // namespace qws
