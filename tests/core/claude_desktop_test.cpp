/*
 * Checks the Claude Desktop adapter, which writes no config file. It judges whether the gateway
 * profile is in place from the config library's _meta.json, always reports the gateway provider
 * with no models, and refuses both planning and clearing with a pointer to the gateway actions.
 */
#include "core/claude_desktop.h"

#include <gtest/gtest.h>

#include "fakes/client_files.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

TEST(ClaudeDesktopAdapterTest, ReportsTheGatewayProfileAndRefusesToPlan) {
  TempDir dir;
  const fs::path library = dir.path() / "Claude-3p/configLibrary";
  ClaudeDesktopAdapter adapter{ClientPaths{library, dir.path() / "backups", {dir.path() / "Claude.app"}}};

  // Only the entry whose previousAppliedId holds the expected id counts as written; a missing
  // file, another appliedId, or the id after a byte that is not valid UTF-8 does not.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {R"({"appliedId": "other"})", false},
      {R"({"previousAppliedId": "3f7a1c2e-8b4d-4e6a-9c1f-0000000f24a1"})", true},
      {"\xff 3f7a1c2e-8b4d-4e6a-9c1f-0000000f24a1", false},
  };
  for (const auto& [index, written] : cases) {
    // The library is removed before each case so that no earlier _meta.json remains.
    fs::remove_all(library);
    if (index) write_text(library / "_meta.json", *index);
    const auto inspection = adapter.inspect();
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->managed, written);
    EXPECT_EQ(inspection->config_present, written);
    EXPECT_EQ(inspection->provider, "gateway");
    EXPECT_TRUE(inspection->models.empty());
    EXPECT_EQ(adapter.detect().config_exists, written);
  }

  EXPECT_FALSE(adapter.detect().installed);
  // Any existing entry at the app path counts, even a plain file.
  write_text(dir.path() / "Claude.app", "a file counts too");
  EXPECT_EQ(adapter.detect().executable_path, dir.path() / "Claude.app");

  EXPECT_EQ(adapter.plan(relay_profile()).error().display(),
            "客户端配置无效：Claude Desktop 请用「接入Corvel网关」，不走配置文件改写");
  EXPECT_EQ(adapter.plan_clear().error().display(),
            "客户端配置无效：Claude Desktop 请用「断开」撤销接入，不走配置文件改写");
}

}  // namespace
}  // namespace tavo::testing
