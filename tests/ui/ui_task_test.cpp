// The posted-task channel: tasks from other threads run on the UI thread in order; a closed
// channel drops them and frees what they hold. A worker that reports often hands on its latest
// value through one queued task.
#include "ui/ui_task.h"

#include <windows.h>

#include "ui/latest_post.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace qws {
namespace {

// Runs the UI thread's message loop until `done` holds (or 10 seconds have passed).
template <typename Done>
bool PumpUntil(Done done) {
  const ULONGLONG start = GetTickCount64();
  while (!done()) {
    if (GetTickCount64() - start > 10000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

TEST(UiTaskTest, TasksFromAWorkerRunOnTheUiThreadInOrder) {
  uitask::Initialize();
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<int> order;
  bool allOnUiThread = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(uitask::Post([&, i] {
        order.push_back(i);
        allOnUiThread = allOnUiThread && GetCurrentThreadId() == uiThread;
      }));
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_TRUE(allOnUiThread);
  uitask::Destroy();
}

TEST(UiTaskTest, ClosedChannelDropsQueuedAndLaterTasks) {
  uitask::Initialize();
  auto held = std::make_shared<int>(7);
  bool ran = false;
  ASSERT_TRUE(uitask::Post([held, &ran] { ran = true; }));
  EXPECT_EQ(held.use_count(), 2);
  uitask::Destroy();
  EXPECT_EQ(held.use_count(), 1);  // the queued task was freed without running
  EXPECT_FALSE(uitask::Post([&ran] { ran = true; }));
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_FALSE(ran);
}

TEST(UiTaskTest, TaskRunsOnlyWhileItsOwnerLives) {
  uitask::Initialize();
  int calls = 0;
  auto owner = uitask::MakeAlive();
  std::weak_ptr<const bool> weak = owner;
  ASSERT_TRUE(uitask::PostWhileAlive(weak, [&calls] { ++calls; }));
  ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));

  ASSERT_TRUE(uitask::PostWhileAlive(weak, [&calls] { ++calls; }));
  owner.reset();
  bool posted = false;
  ASSERT_TRUE(uitask::Post([&posted] { posted = true; }));
  ASSERT_TRUE(PumpUntil([&] { return posted; }));
  EXPECT_EQ(calls, 1);
  uitask::Destroy();
}

TEST(UiTaskTest, LatestPostHandsTheUiThreadTheNewestValueThroughOneTask) {
  uitask::Initialize();
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<int> seen;
  bool onUiThread = true;
  auto latest = LatestPost<int>::Make([&](int value) {
    seen.push_back(value);
    onUiThread = onUiThread && GetCurrentThreadId() == uiThread;
  });
  // A thousand values while the UI thread is busy elsewhere: it hears only of the last.
  std::thread worker([&] {
    for (int i = 1; i <= 1000; ++i) latest->Offer(i);
  });
  worker.join();
  bool marker = false;
  ASSERT_TRUE(uitask::Post([&marker] { marker = true; }));
  ASSERT_TRUE(PumpUntil([&] { return marker; }));
  EXPECT_EQ(seen, std::vector<int>{1000});
  latest->Offer(1001);
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), 1001);
  EXPECT_TRUE(onUiThread);
  uitask::Destroy();
}

}  // namespace
}  // namespace qws
