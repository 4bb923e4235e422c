#pragma once

#include "commands/async_semaphore.h"

namespace tavo::workbench {

using SessionLock = commands::AsyncSemaphore;

// Serialises the workbench's use of its session and key files with the client
// configuration core's check of the stored key. Requests wait for it without holding a
// thread; configuring and applying only try it.
inline SessionLock SESSION_LOCK;

inline constexpr const char* kSessionBusyText = "账户操作正在进行，请稍后配置";

}  // namespace tavo::workbench
