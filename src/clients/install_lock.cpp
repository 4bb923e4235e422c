/*
 * Takes the client's install lock, a file named install-<client id>.lock in the application-data
 * folder, without blocking.
 */
#include "clients/install_lock.h"

#include <string>

#include "platform/folders.h"

namespace tavo::clients {

Result<InstallLock> InstallLock::try_acquire(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(const auto folder, platform::app_state_dir());
  const std::string name(display_name(kind));
  auto file = platform::try_file_lock(folder / ("install-" + std::string(client_id(kind)) + ".lock"));
  if (!file) return fail("锁定 " + name + " 安装失败：" + file.error().message);
  // An empty lock result means another install of this client holds the file.
  if (!*file) return fail(name + " 正在安装中，请等当前安装结束后再试");
  return InstallLock(std::move(**file));
}

}  // namespace tavo::clients
