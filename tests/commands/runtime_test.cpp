#include "commands/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "commands/event_loop.h"
#include "context.h"

namespace tavo::commands {
namespace {

using namespace std::chrono_literals;

// Each test gets a stop signal of its own and counts the tasks reported as panicked.
class RuntimeExitTest : public ::testing::Test {
 protected:
  RuntimeExitTest() { set_task_panic_hook([this] { ++panics_; }); }
  ~RuntimeExitTest() override { set_task_panic_hook(nullptr); }

  ScopedContext fresh_signal_{Context{}};
  std::atomic<int> panics_{0};
  EventLoop loop_;
  // One thread per pool: whatever comes after a running task waits in the queue.
  Runtime runtime_{loop_, 1, 1};
};

TEST_F(RuntimeExitTest, TasksThatWatchTheSignalUnwindAndQueuedOnesNeverStart) {
  std::promise<void> running;
  std::atomic<bool> slept_through{true};
  runtime_.spawn([&] {
    running.set_value();
    slept_through = context().stopping().sleep_for(1h);
  });
  std::atomic<bool> queued_ran{false};
  runtime_.spawn([&] { queued_ran = true; });
  running.get_future().wait();

  EXPECT_TRUE(runtime_.stop_within(30s)) << "the running task saw the signal and returned";
  EXPECT_FALSE(slept_through);
  EXPECT_FALSE(queued_ran) << "a task still queued at the exit never starts";
  EXPECT_EQ(panics_, 0) << "an exit is no failure of any task";
}

TEST_F(RuntimeExitTest, BlockingWorkTheExitKeepsFromStartingAnswersStoppedWithoutAPanic) {
  context().stopping().raise();
  std::atomic<bool> ran{false};
  const auto answer = runtime_.run_blocking([&] {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kTaskStopped);
  EXPECT_FALSE(ran);
  EXPECT_EQ(panics_, 0);
}

TEST_F(RuntimeExitTest, GivesUpWaitingForATaskThatDoesNotWatchTheSignal) {
  std::promise<void> release;
  std::promise<void> running;
  runtime_.spawn([&, released = release.get_future()] {
    running.set_value();
    released.wait();
  });
  running.get_future().wait();
  EXPECT_FALSE(runtime_.stop_within(50ms)) << "the caller ends the process without this task";
  release.set_value();
  runtime_.shutdown();
}

}  // namespace
}  // namespace tavo::commands
