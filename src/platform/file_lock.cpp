/*
 * Opens a lock file, creating its parent folders first, and takes an exclusive flock on it, either
 * waiting for it or giving up at once. The descriptor is wrapped in a FileLock before locking, so
 * on every failed return the handle's destructor closes it. A moved-from handle holds -1 and
 * closes nothing.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tavo::platform {
namespace {

IoResult<int> open_lock_file(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(IoError::from_code(error));
  }
  // O_CREAT without O_TRUNC leaves any existing content alone, and O_CLOEXEC keeps the descriptor
  // out of programs started with exec.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return fd;
}

// flock(2), retried when a signal interrupts the wait.
int lock(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Closes this handle's own descriptor, releasing its lock, before taking over the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<FileLock> file_lock(const std::filesystem::path& path) {
  auto fd = open_lock_file(path);
  if (!fd) return std::unexpected(fd.error());
  FileLock handle(*fd);
  if (lock(*fd, LOCK_EX) != 0) return std::unexpected(IoError::from_errno(errno));
  return handle;
}

IoResult<std::optional<FileLock>> try_file_lock(const std::filesystem::path& path) {
  auto fd = open_lock_file(path);
  if (!fd) return std::unexpected(fd.error());
  FileLock handle(*fd);
  if (lock(*fd, LOCK_EX | LOCK_NB) != 0) {
    // Another handle holds the lock: this is an empty result rather than an error, and returning
    // closes the descriptor.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>{};
    return std::unexpected(IoError::from_errno(errno));
  }
  return std::optional<FileLock>(std::move(handle));
}

}  // namespace tavo::platform
