// Parallel work handed back in order: the order, the bound on items waiting, stops and failures.
#include "base/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace qws {
namespace {

// number is the item's position in the order of Add. worked is set only by the work function, so
// delivery can tell worked items from items that were skipped.
struct Job {
  int number = 0;
  bool worked = false;
  int spin = 0;  // work to do: later items often finish first
};

// volatile keeps the loop of rounds*1000 additions from being optimized away.
void Spin(int rounds) {
  volatile unsigned sink = 0;
  for (int i = 0; i < rounds * 1000; ++i) sink = sink + static_cast<unsigned>(i);
}

TEST(OrderedWork, DeliversEveryItemInTheOrderAddedOnTheAddingThread) {
  for (unsigned threads : {0u, 1u, 2u, 8u}) {
    std::vector<int> delivered;
    std::atomic<int> running{0}, most_running{0};
    const auto adder = std::this_thread::get_id();
    bool delivered_elsewhere = false;
    OrderedWork<Job> work(
        threads, 8,
        [&](Job& job) {
          const int now = ++running;
          // Raises most_running to now unless another thread has already stored a higher count;
          // compare_exchange_weak refreshes seen on each retry.
          for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {}
          Spin(job.spin);
          job.worked = true;
          --running;
        },
        [&](Job& job) {
          delivered_elsewhere |= std::this_thread::get_id() != adder;
          // Items whose number is divisible by 5 are added with false and arrive unworked. Every
          // item is still delivered.
          EXPECT_EQ(job.worked, job.number % 5 != 0) << job.number;
          delivered.push_back(job.number);
        });
    // (300 - i) % 17 gives later items less work, so they often finish before earlier ones.
    for (int i = 0; i < 300; ++i) work.Add(Job{i, false, (300 - i) % 17}, i % 5 != 0);
    work.Finish();
    ASSERT_EQ(delivered.size(), 300u) << threads;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(delivered[i], i) << threads;
    EXPECT_FALSE(delivered_elsewhere);
    // Even with 0 threads, at most one item is worked at a time.
    EXPECT_LE(most_running.load(), static_cast<int>(std::max(threads, 1u)));
  }
}

TEST(OrderedWork, KeepsNoMoreThanTheWindowWaiting) {
  std::atomic<int> worked{0};
  int delivered = 0;
  OrderedWork<Job> work(
      2, 4, [&](Job&) { ++worked; }, [&](Job&) { ++delivered; });
  for (int i = 0; i < 100; ++i) {
    work.Add(Job{i});
    // Everything added is delivered or still in the window.
    EXPECT_LE(i + 1 - delivered, 4) << i;
  }
  work.Finish();
  EXPECT_EQ(delivered, 100);
  EXPECT_EQ(worked.load(), 100);
}

TEST(OrderedWork, ASkipDropsWhatHasNotBegunAndDeliversAPrefix) {
  std::vector<int> delivered;
  OrderedWork<Job> work(
      2, 50, [](Job& job) { Spin(job.spin); }, [&](Job& job) { delivered.push_back(job.number); });
  // The window of 50 holds every item. SkipPending drops those not yet begun, and what is
  // delivered is an unbroken prefix 0, 1, 2, ...
  for (int i = 0; i < 50; ++i) work.Add(Job{i, false, 2000});
  work.SkipPending();
  work.Finish();
  ASSERT_LT(delivered.size(), 50u);
  for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], static_cast<int>(i));
}

TEST(OrderedWork, AFailureReachesTheCallerInItsTurnAndTheRestGoOn) {
  for (unsigned threads : {1u, 3u}) {
    std::vector<int> delivered;
    OrderedWork<Job> work(
        threads, 6,
        [](Job& job) {
          // The exception from item 7 is rethrown exactly once, from whichever Add or Finish
          // reaches item 7 in delivery order. Item 7 is not delivered, and the others are.
          if (job.number == 7) throw std::runtime_error("item 7");
        },
        [&](Job& job) { delivered.push_back(job.number); });
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
      try {
        work.Add(Job{i});
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "item 7");
        ++failures;
      }
    }
    try {
      work.Finish();
    } catch (const std::runtime_error&) {
      ++failures;
    }
    EXPECT_EQ(failures, 1) << threads;
    // Everything but the failed item, in order.
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
      if (i != 7) expected.push_back(i);
    EXPECT_EQ(delivered, expected) << threads;
  }
}

TEST(OrderedWork, EndingWithoutFinishDropsTheRestWithoutWaitingForIt) {
  std::atomic<int> worked{0};
  int delivered = 0;
  {
    OrderedWork<Job> work(
        2, 1000, [&](Job& job) { Spin(job.spin); ++worked; }, [&](Job&) { ++delivered; });
    // Leaving the scope without Finish leaves some items unworked, and nothing unworked is
    // delivered.
    for (int i = 0; i < 1000; ++i) work.Add(Job{i, false, 2000});
  }
  EXPECT_LT(worked.load(), 1000);
  EXPECT_LE(delivered, worked.load());
}

}  // namespace
}  // namespace qws
