#pragma once

#include "core/client_kind.h"
#include "platform/file_lock.h"
#include "platform/result.h"

namespace tavo::clients {

// Two copies of the program may run on one HOME, and one window can be asked twice. The
// installs of one client share fixed names (the staging bundles beside the target in
// ~/Applications, the install script's ~/.local/bin), so they run one at a time: an
// flock on a file per client in the application-data folder, held for the whole install.
class InstallLock {
 public:
  // Never waits: while another install of the client runs, the answer is
  // "<name> 正在安装中，请等当前安装结束后再试".
  static Result<InstallLock> try_acquire(ClientKind kind);

 private:
  explicit InstallLock(platform::FileLock file) : file_(std::move(file)) {}
  platform::FileLock file_;
};

}  // namespace tavo::clients
