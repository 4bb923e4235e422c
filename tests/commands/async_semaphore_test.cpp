#include "commands/async_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "commands/event_loop.h"
#include "context.h"

namespace tavo::commands {
namespace {

class AsyncSemaphoreTest : public ::testing::Test {
 protected:
  EventLoop loop_;
  // One pool thread: a waiter that held it would stop every other task.
  Runtime runtime_{loop_, 1, 1};
  AsyncSemaphore semaphore_;
};

TEST_F(AsyncSemaphoreTest, TryFailsWhileThePermitIsHeldAndSucceedsOnceItIsReleased) {
  {
    auto permit = semaphore_.try_acquire();
    ASSERT_TRUE(permit);
    EXPECT_FALSE(semaphore_.try_acquire());
    auto moved = std::move(*permit);
    permit.reset();
    EXPECT_FALSE(semaphore_.try_acquire()) << "the moved permit still holds";
  }
  EXPECT_TRUE(semaphore_.try_acquire());

  auto permit = semaphore_.try_acquire();
  ASSERT_TRUE(permit);
  permit->release();
  auto next = semaphore_.try_acquire();
  EXPECT_TRUE(next) << "released before its scope ends";
  permit.reset();
  EXPECT_FALSE(semaphore_.try_acquire()) << "a released permit gives nothing back a second time";
}

TEST_F(AsyncSemaphoreTest, WaitersHoldNoThreadAndTakeTheirTurnsInArrivalOrder) {
  std::optional<AsyncSemaphore::Permit> held = semaphore_.try_acquire();
  std::mutex mutex;
  std::vector<int> served;
  std::promise<void> last_served;
  std::promise<void> try_checked;
  const std::shared_future<void> checked = try_checked.get_future().share();
  constexpr int kWaiters = 5;
  for (int i = 0; i < kWaiters; ++i) {
    semaphore_.acquire_then(runtime_, [&, i](AsyncSemaphore::Permit) {
      if (i == 0) checked.wait();  // keeps the permit while the test tries for it
      {
        std::lock_guard guard(mutex);
        served.push_back(i);
      }
      if (i == 0) throw std::runtime_error("a failing task gives the permit back too");
      if (i == kWaiters - 1) last_served.set_value();
    });
  }

  std::promise<void> other_task;
  runtime_.spawn([&] { other_task.set_value(); });
  other_task.get_future().wait();
  {
    std::lock_guard guard(mutex);
    EXPECT_TRUE(served.empty());
  }

  held.reset();
  EXPECT_FALSE(semaphore_.try_acquire()) << "the permit went to the first waiter, not to a try";
  try_checked.set_value();
  last_served.get_future().wait();
  runtime_.shutdown();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(semaphore_.try_acquire()) << "free once every waiter has had its turn";
}

TEST_F(AsyncSemaphoreTest, WaitersGiveUpAtTheExit) {
  ScopedContext fresh_signal{Context{}};
  std::optional<AsyncSemaphore::Permit> held = semaphore_.try_acquire();
  std::atomic<int> served{0};
  for (int i = 0; i < 3; ++i) semaphore_.acquire_then(runtime_, [&](AsyncSemaphore::Permit) { ++served; });
  context().stopping().raise();
  held.reset();
  EXPECT_TRUE(runtime_.stop_within(std::chrono::seconds(30)));
  EXPECT_EQ(served, 0) << "no waiter starts after the exit";
  EXPECT_TRUE(semaphore_.try_acquire()) << "each dropped waiter gave the permit on";
}

}  // namespace
}  // namespace tavo::commands
