#pragma once

#include "platform/file_lock.h"
#include "platform/result.h"

namespace tavo::core {

// In the application-data folder; empty, and left in place.
inline constexpr const char* kClientChangeLockFile = "client-changes.lock";

// Two copies of the program may run on one HOME. Every change of client files and of the
// session environment (an apply with its undo, a rollback, a clearing, a restore, the
// return to the official sign-in, an account switch) holds this lock from its first read
// to its last write, so that no copy reads a file or key another copy is half-way
// through changing. It is an flock on a file in the application-data folder, so it also
// keeps the threads of one copy apart. Not reentrant: code that runs while its caller
// holds the lock takes the caller's lock as an argument instead of taking it again.
class ClientChangeLock {
 public:
  // Waits until no other holder is left. The application-data folder's text, or
  // "锁定客户端配置失败：{}" when the lock file cannot be opened or locked.
  static Result<ClientChangeLock> acquire();

 private:
  explicit ClientChangeLock(platform::FileLock file) : file_(std::move(file)) {}
  platform::FileLock file_;
};

}  // namespace tavo::core
