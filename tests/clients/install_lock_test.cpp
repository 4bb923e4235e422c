/*
 * Checks that InstallLock admits one holder per client kind. While a kind's lock is held, a second
 * try_acquire for it fails with that kind's busy text. Locks of other kinds are unaffected, and
 * all are free again once released.
 */
#include "clients/install_lock.h"

#include <gtest/gtest.h>

#include "fakes/temp_home.h"

namespace tavo::clients {
namespace {

TEST(InstallLockTest, OneInstallOfAClientAtATimeAndClientsApart) {
  testing::TempHome home;
  const std::pair<ClientKind, const char*> cases[] = {
      {ClientKind::Codex, "Codex 正在安装中，请等当前安装结束后再试"},
      {ClientKind::Claude, "Claude Desktop 正在安装中，请等当前安装结束后再试"},
      {ClientKind::ClaudeCode, "Claude Code 正在安装中，请等当前安装结束后再试"},
  };
  std::vector<InstallLock> held;
  for (const auto& [kind, busy] : cases) {
    SCOPED_TRACE(busy);
    auto first = InstallLock::try_acquire(kind);
    ASSERT_TRUE(first) << "the other clients' installs hold nothing of this one";
    EXPECT_EQ(InstallLock::try_acquire(kind).error(), busy);
    held.push_back(std::move(*first));
  }
  // Destroying the held locks releases all three.
  held.clear();
  for (const auto& [kind, busy] : cases) EXPECT_TRUE(InstallLock::try_acquire(kind)) << busy << " once it has ended";
}

}  // namespace
}  // namespace tavo::clients
