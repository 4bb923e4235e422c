/*
 * Checks CodexAdapter::plan_official. It drops only the relay's root-level traces from
 * config.toml: the managed marker block, a root model_provider naming tavo_route, and a root API
 * login pin in any letter case. Everything else is kept, CRLF becomes LF and trailing blank lines
 * go. The plan keeps the old text as expected_content and carries one preview. Duplicated markers,
 * or a result that no longer parses as TOML, make it fail.
 */
#include <gtest/gtest.h>

#include "core/codex.h"
#include "fakes/client_files.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

TEST(CodexOfficialPlanTest, DropsOnlyTheRelayTracesAtTheRoot) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"managed block, root provider and a table",
       "model = \"gpt-5\"\nmodel_provider = \"tavo_route\"\n\n[profiles.work]\nmodel = \"o3\"\n"
       "# >>> TAVO ROUTE MANAGED START >>>\n[model_providers.tavo_route]\nname = \"x\"\n"
       "# <<< TAVO ROUTE MANAGED END <<<\n\n\n",
       "model = \"gpt-5\"\n\n[profiles.work]\nmodel = \"o3\"\n"},
      {"other provider, table provider and model_providers stay",
       "model_provider = \"openai\"\nmodel_providers = { tavo_route = {} }\n[p]\nmodel_provider = \"tavo_route\"\n",
       "model_provider = \"openai\"\nmodel_providers = { tavo_route = {} }\n[p]\nmodel_provider = \"tavo_route\"\n"},
      {"pinned api login in any case goes, chatgpt stays",
       "forced_login_method=\"API\"\n\nmodel = \"o3\"\n",
       "\nmodel = \"o3\"\n"},
      {"chatgpt pin stays", "forced_login_method = \"chatgpt\"\r\n", "forced_login_method = \"chatgpt\"\n"},
      {"nothing left", "model_provider = \"tavo_route\"\n\n", ""},
  };
  for (const auto& [name, before, after] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    CodexAdapter codex{paths_in(dir.path(), ".codex/config.toml")};
    write_text(codex.paths().config_path, before);
    auto plan = codex.plan_official();
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(plan->new_content, after);
    EXPECT_EQ(plan->expected_content, before);
    ASSERT_EQ(plan->previews.size(), 1u);
    EXPECT_EQ(plan->previews[0].text, "移除 TAVO Route 受管配置，改用 Codex 官方账号登录态");
  }
}

TEST(CodexOfficialPlanTest, RefusesUnsoundMarkersAndAResultThatIsNoToml) {
  TempDir dir;
  CodexAdapter codex{paths_in(dir.path(), ".codex/config.toml")};
  write_text(codex.paths().config_path,
             "# >>> TAVO ROUTE MANAGED START >>>\n# >>> TAVO ROUTE MANAGED START >>>\n");
  EXPECT_FALSE(codex.plan_official());

  // Dropping the provider line leaves a table body without its key.
  write_text(codex.paths().config_path, "model_provider = \"tavo_route\"\nx = [\n");
  // The TOML check runs on the planned result: dropping the first line leaves the unclosed array
  // "x = [" as the whole file.
  auto plan = codex.plan_official();
  ASSERT_FALSE(plan);
  EXPECT_TRUE(plan.error().detail().starts_with("切回官方账号后的 Codex TOML 无效：")) << plan.error().detail();
}

}  // namespace
}  // namespace tavo::testing
