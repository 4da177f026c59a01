// The worker: a stop is never lost, whenever it comes; waits end when the job returns.
#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace qws {
namespace {

using namespace std::chrono_literals;

// A stop requested before the job first reads its token is still seen. WaitFor returns true once
// the job has returned.
TEST(WorkerTest, StopBeforeTheJobLooksIsSeen) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> sawStop{false};
  Worker worker;
  worker.Start([&, released](std::stop_token stop) {
    released.wait();  // the stop arrives while the job is still setting up
    sawStop = stop.stop_requested();
  });
  worker.RequestStop();
  EXPECT_TRUE(worker.StopRequested());
  release.set_value();
  ASSERT_TRUE(worker.WaitFor(10s));
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(worker.Running());
}

TEST(WorkerTest, JoinWaitsWithoutStoppingAndWaitForTimesOut) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> stopSeen{true};
  Worker worker;
  worker.Start([&, released](std::stop_token stop) {
    released.wait();
    stopSeen = stop.stop_requested();
  });
  EXPECT_TRUE(worker.Running());
  // While the job is blocked, WaitFor times out. Join then waits for the job without requesting a
  // stop, so stopSeen ends false.
  EXPECT_FALSE(worker.WaitFor(20ms));
  release.set_value();
  worker.Join();
  EXPECT_FALSE(stopSeen);
  EXPECT_FALSE(worker.Running());
  // After the job has ended, even a zero wait succeeds.
  EXPECT_TRUE(worker.WaitFor(0ms));
}

TEST(WorkerTest, DestructionStopsALoopingJob) {
  std::atomic<int> rounds{0};
  {
    Worker worker;
    worker.Start([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        ++rounds;
        std::this_thread::yield();
      }
    });
    while (rounds == 0) std::this_thread::yield();
  }
  const int after = rounds;
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rounds, after);
}

TEST(WorkerTest, RestartStopsTheEarlierJobFirst) {
  std::atomic<bool> firstStopped{false};
  std::atomic<bool> secondRan{false};
  Worker worker;
  worker.Start([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    firstStopped = true;
  });
  // A second Start stops the first job and waits for it: firstStopped is already true when Start
  // returns, and the new job sees no stop.
  worker.Start([&](std::stop_token stop) { secondRan = !stop.stop_requested(); });
  EXPECT_TRUE(firstStopped);
  worker.Join();
  EXPECT_TRUE(secondRan);
}

// A job let go at a close the owner may not wait for: it is asked to stop and ends by itself.
TEST(WorkerTest, DetachAsksTheJobToStopAndLetsItEndWithoutTheOwner) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The promise is shared with the job, so it stays alive after Detach, when the test no longer
  // waits on the Worker.
  auto ended = std::make_shared<std::promise<bool>>();
  std::future<bool> sawStop = ended->get_future();
  Worker worker;
  worker.Start([ended, released](std::stop_token stop) {
    released.wait();
    ended->set_value(stop.stop_requested());
  });
  // Detach requests a stop and drops the job at once: Running is false and WaitFor succeeds
  // immediately, while the job still sees the stop when it ends.
  worker.Detach();
  EXPECT_FALSE(worker.Running());
  EXPECT_TRUE(worker.WaitFor(0ms)) << "nothing is left to wait for";
  release.set_value();
  ASSERT_EQ(sawStop.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(sawStop.get());
}

}  // namespace
}  // namespace qws
