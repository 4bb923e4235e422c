/*
 * Tests SessionLock's permits. try_acquire fails while any Permit is alive, and moving a Permit
 * keeps the lock held. A blocked acquire returns as soon as the current holder drops its permit.
 */
#include "workbench/session_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavo::workbench {
namespace {

TEST(SessionLockTest, TryFailsWhileThePermitIsHeldAndSucceedsOnceItIsReleased) {
  {
    // SESSION_LOCK is shared process-wide, so every permit here must end by the closing brace for
    // the final check to pass.
    auto permit = SESSION_LOCK.try_acquire();
    ASSERT_TRUE(permit);
    EXPECT_FALSE(SESSION_LOCK.try_acquire());
    // After the move, resetting the original optional must not release, because `moved` now holds
    // the permit.
    auto moved = std::move(*permit);
    permit.reset();
    EXPECT_FALSE(SESSION_LOCK.try_acquire()) << "the moved permit still holds";
  }
  EXPECT_TRUE(SESSION_LOCK.try_acquire());
}

TEST(SessionLockTest, AWaitingCallerGetsThePermitOnRelease) {
  SessionLock lock;
  std::optional<SessionLock::Permit> held = lock.acquire();
  std::atomic<bool> acquired = false;
  std::atomic<bool> done = false;
  std::thread waiter([&] {
    auto permit = lock.acquire();
    acquired = true;
    while (!done) std::this_thread::yield();
  });
  // The sleep gives the waiter time to block in acquire before the first check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  // Dropping the held permit is what lets the waiter's acquire return.
  held.reset();
  while (!acquired) std::this_thread::yield();
  EXPECT_FALSE(lock.try_acquire()) << "the waiter holds it now";
  // The waiter keeps its permit until this flag is set, which is why the try_acquire above still
  // fails.
  done = true;
  waiter.join();
  EXPECT_TRUE(lock.try_acquire());
}

}  // namespace
}  // namespace tavo::workbench
