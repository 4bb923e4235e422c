#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/io_error.h"

// Exclusive advisory locks (flock) on empty lock files, with which file work is serialised
// across threads and processes. Locks are per open handle, so two handles in one process
// exclude each other as well.
namespace tavo::platform {

// An open lock file holding the exclusive lock; closing it releases the lock.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  int fd_ = -1;
};

// Creates the parent folders and the lock file (never truncating it) and waits for the lock.
IoResult<FileLock> file_lock(const std::filesystem::path& path);

// The same without waiting: none when another handle holds the lock.
IoResult<std::optional<FileLock>> try_file_lock(const std::filesystem::path& path);

}  // namespace tavo::platform
