/*
 * Takes the lock shared by every client change by locking a file in the application-state folder,
 * and turns either failure into an error result.
 */
#include "core/change_lock.h"

#include "platform/folders.h"

namespace tavo::core {
Result<ClientChangeLock> ClientChangeLock::acquire() {
  TAVO_ASSIGN_OR_RETURN(const auto folder, platform::app_state_dir());
  auto file = platform::file_lock(folder / kClientChangeLockFile);
  if (!file) return fail("锁定客户端配置失败：" + file.error().message);
  return ClientChangeLock(std::move(*file));
}

}  // namespace tavo::core
