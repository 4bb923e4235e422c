// The page's road through the real tavo-invoke, with the launchctl stand-in keeping the
// session key under a temporary HOME.

#include <gtest/gtest.h>

#include "fakes/configuration_home.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// The user's own config; its profile section must survive the deployment.
constexpr const char* kUserConfig = "model = \"o3\"\n\n[profiles.work]\nmodel = \"o3\"\n";
// The baseUrl ends in a slash, which is stored without it in both the Codex config and
// service-profile.json.
const json::Value kCodexInput = {
    {"input", {{"apiKey", "sk-relay-123456"}, {"tool", "codex"}, {"config", {{"baseUrl", "https://relay.test/v1/"}, {"model", "gpt-5"}}}}}};

class DeployInvokeTest : public ::testing::Test {
 protected:
  // Each test starts with the user's config and a session environment already holding an older
  // key, so a rollback can be checked to restore it.
  DeployInvokeTest() {
    write_text(home.path() / ".codex/config.toml", kUserConfig);
    write_text(environment_file(), R"({"TAVO_API_KEY": "sk-old"})");
  }

  fs::path state_dir() const { return home.path() / "Library/Application Support/TAVO Rizezod"; }
  fs::path environment_file() const { return home.path() / "Library/Application Support/launchctl-standin/environment.json"; }
  json::Value session_environment() const { return json::Value::parse(read_text(environment_file())); }

  // A map of files under the temporary home to their contents, taken through home_files and
  // compared before and after a rollback.
  std::map<std::string, std::string> client_and_state_files() const { return home_files(home.path()); }

  // All commands go to one tavo-invoke run, which must exit 0; the run yields one answer per
  // command, in order.
  std::vector<json::Value> run(const std::vector<json::Value>& commands) const {
    auto ran = run_invoke(commands, {.home = home.path()});
    EXPECT_EQ(ran.exit_code, 0) << ran.stderr_text;
    return ran.answers();
  }

  TempDir home;
};

// apply_client_config prepares the change, and the first apply_changes writes it. The second
// apply_changes finds nothing pending and answers the stale-preview error.
TEST_F(DeployInvokeTest, ApplyWritesTheConfigurationKeyAndStateOnce) {
  const auto answers = run({command("apply_client_config", kCodexInput), command("apply_changes"), command("apply_changes")});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0].contains("ok")) << answers[0];
  const json::Value expected_result = {{"clientId", "codex"},
                                       {"clientName", "Codex"},
                                       {"success", true},
                                       {"message", "配置已写入并回读验证成功。"},
                                       {"configPath", (home.path() / ".codex/config.toml").string()},
                                       {"backupPath", answers[1]["ok"][0]["backupPath"]}};
  EXPECT_EQ(answers[1], (json::Value{{"ok", json::Value::array({expected_result})}}));
  EXPECT_EQ(answers[2], (json::Value{{"err", "修改预览已经失效，请返回上一步重新预览。"}}));

  const std::string config = read_text(home.path() / ".codex/config.toml");
  // The deployed config starts with the provider and the new model, keeps the user's profile
  // section, and stores the base URL without its trailing slash.
  EXPECT_TRUE(config.starts_with("model_provider = \"tavo_route\"\nmodel = \"gpt-5\"\n")) << config;
  EXPECT_TRUE(config.contains("[profiles.work]")) << config;
  EXPECT_TRUE(config.contains("base_url = \"https://relay.test/v1\"")) << config;
  EXPECT_EQ(session_environment()["TAVO_API_KEY"], "sk-relay-123456");
  // portalOrigin is empty because the input gives none; projectSlug follows the tool.
  EXPECT_EQ(read_text(state_dir() / "service-profile.json"),
            "{\n  \"apiBase\": \"https://relay.test/v1\",\n  \"apiKey\": \"sk-relay-123456\",\n  \"models\": [\n    "
            "\"gpt-5\"\n  ],\n  \"defaultModel\": \"gpt-5\",\n  \"projectSlug\": \"codex\",\n  \"portalOrigin\": \"\"\n}");
  EXPECT_EQ(read_text(state_dir() / "account.json"),
            "{\n  \"projectSlug\": \"codex\",\n  \"portalOrigin\": \"\",\n  \"preferredClient\": \"codex\"\n}");
  const std::string backup = answers[1]["ok"][0]["backupPath"].get<std::string>();
  EXPECT_TRUE(backup.starts_with((state_dir() / "Backups/codex/config.toml.tavo-backup-").string())) << backup;
  EXPECT_EQ(read_text(backup), kUserConfig);
}

// After rollback_all every file under home matches the starting map except service-profile.json,
// and the session key is back to sk-old.
TEST_F(DeployInvokeTest, RollbackAllBringsEveryFileAndTheKeyBack) {
  const auto before = client_and_state_files();
  const auto answers = run({command("apply_client_config", kCodexInput), command("apply_changes"), command("rollback_all")});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
  EXPECT_EQ(answers[2], (json::Value{{"ok", nullptr}}));

  auto after = client_and_state_files();
  // The saved connection outlives a rollback by design.
  EXPECT_EQ(after.erase("Library/Application Support/TAVO Rizezod/service-profile.json"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(session_environment(), (json::Value{{"TAVO_API_KEY", "sk-old"}}));
}

}  // namespace
}  // namespace tavo::testing
