// One job on a thread of its own, stopped cooperatively: the job receives a stop token and looks
// at it between steps. A stop request stays set until the job has returned, whenever it comes,
// so a stop made before the job reaches its first look is never lost. Nothing ends the thread
// from outside.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace qws {

class Worker {
 public:
  using Job = std::function<void(std::stop_token)>;

  Worker() = default;
  // Requests the stop and waits for the job: an owner that must not wait stops the worker and
  // learns of its end (Running, WaitFor, or a task the job posts last) before it lets it go.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts `job`; a worker whose earlier job is still running is stopped and joined first.
  // Throws std::system_error when no thread can be created; the worker then runs nothing.
  void Start(Job job);
  // Asks the job to stop; harmless when none runs.
  void RequestStop();
  bool StopRequested() const;
  // Started and not yet returned.
  bool Running() const;
  // Waits up to `timeout` for the job to return; true when it has (or none was started).
  bool WaitFor(std::chrono::milliseconds timeout);
  // Waits for the job to return (without asking it to stop) and forgets the thread.
  void Join();
  // Asks the job to stop and lets it end on its own: nobody waits for it, and the end of the
  // process ends it if it has not returned by then. Only for a job that owns (or shares)
  // everything it touches, when its owner may not wait.
  void Detach();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace qws
