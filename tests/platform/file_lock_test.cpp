/*
 * Checks file_lock, which blocks until it holds the lock file at a path, and try_file_lock, which
 * returns a result that holds nothing while another holder has the lock. file_lock creates missing
 * folders and an empty file. Neither call changes an existing file's contents, and both fail when
 * the path cannot be opened as a file.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/temp_home.h"

namespace tavo::platform {
namespace {

using testing::TempDir;

TEST(FileLock, CreatesTheFolderAndAnEmptyLockFile) {
  TempDir dir;
  const auto path = dir.path() / "a" / "b" / "flush.lock";
  auto lock = file_lock(path);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLock, TryAnswersNothingWhileHeldAndTheWaitEndsWhenReleased) {
  TempDir dir;
  const auto path = dir.path() / "flush.lock";
  // Kept in an optional so that reset can release the lock at a chosen point.
  auto held = std::make_optional(file_lock(path).value());

  auto attempt = try_file_lock(path);
  ASSERT_TRUE(attempt);
  EXPECT_FALSE(attempt->has_value());

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto second = file_lock(path);
    acquired = second.has_value();
  });
  // 100 ms gives the waiter time to block; acquired still being false shows it is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired) << "the second lock must wait for the first";
  held.reset();
  waiter.join();
  EXPECT_TRUE(acquired);

  // The waiter's lock ended with its lambda, so the path is free again.
  auto free_again = try_file_lock(path);
  ASSERT_TRUE(free_again);
  EXPECT_TRUE(free_again->has_value());
}

TEST(FileLock, NeverTruncatesTheLockFile) {
  TempDir dir;
  const auto path = dir.path() / "outbox.lock";
  testing::write_text(path, "keep me");
  ASSERT_TRUE(file_lock(path));
  ASSERT_TRUE(try_file_lock(path));
  EXPECT_EQ(testing::read_text(path), "keep me");
}

TEST(FileLock, ReportsALockFileThatCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "flush.lock");  // a folder in its place
  EXPECT_FALSE(file_lock(dir.path() / "flush.lock"));
  EXPECT_FALSE(try_file_lock(dir.path() / "flush.lock"));
}

}  // namespace
}  // namespace tavo::platform
