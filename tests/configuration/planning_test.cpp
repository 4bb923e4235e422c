/*
 * Drives the planning commands through ConfigurationHome.call and inspects the pending deployment
 * they leave in AppState. apply_client_config and plan_changes each validate their input and, on
 * success, replace the single pending deployment without writing client files. Every refusal must
 * return its exact text and leave both the pending plans and the files under the home unchanged.
 * Target client names are matched exactly, with no trimming or case folding.
 */
#include "configuration/planning.h"

#include <gtest/gtest.h>

#include "core/claude_desktop.h"
#include "fakes/configuration_home.h"

namespace tavo::testing {
namespace {

// Builds plan_changes arguments: a complete profile whose targetClient is the given name, plus the
// selectedClients list exactly as passed, duplicates and all.
json::Value profile_for(const std::string& target, json::Value selected) {
  json::Value profile = {{"apiKey", "sk-relay-123456"},  {"apiBase", "https://relay.test/v1"}, {"models", {"gpt-5"}},
                         {"model", "gpt-5"},             {"status", "active"},                  {"projectSlug", "codex"},
                         {"portalOrigin", "https://portal.test"}, {"targetClient", target}};
  return {{"profile", profile}, {"selectedClients", std::move(selected)}};
}

// Collects the new_content of each planned file, or nothing when the state holds no deployment;
// both the stored value and the deployment inside it are checked.
std::vector<std::string> planned_contents(commands::AppState& state) {
  std::vector<std::string> contents;
  const auto pending = state.pending_deployment.get();
  if (pending && *pending) {
    for (const auto& plan : (*pending)->plans) contents.push_back(plan.new_content);
  }
  return contents;
}

TEST(PlanningTest, PreviewOfANewCodexFileAndTheDeploymentItLeaves) {
  ConfigurationHome home;
  // The extra slashes at the end of the base are stripped, so the action list and profile show the
  // base ending in /v1.
  auto previews = home.call("apply_client_config", client_config_input("codex", "https://relay.test/v1///"));
  ASSERT_TRUE(previews) << previews.error();
  const json::Ordered expected = json::Ordered::array({json::Ordered{
      {"clientId", "codex"},
      {"clientName", "Codex"},
      {"configPath", home.codex_config().string()},
      {"backupPath", nullptr},
      {"actions", {"新增或更新受管的 TAVO Route 服务商", "https://relay.test/v1", "gpt-5"}},
      {"restartRequired", true}}});
  // The preview has no backupPath because the file does not exist yet.
  EXPECT_EQ(*previews, expected);
  // Planning only previews; the file is written later by apply_changes.
  EXPECT_FALSE(std::filesystem::exists(home.codex_config()));

  const auto pending = home.state.pending_deployment.get();
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->profile, (core::ServiceProfile{"https://relay.test/v1", "sk-relay-123456", {"gpt-5"}, "gpt-5"}));
  // The billing context has an empty portal origin here because apply_client_config input supplies
  // none.
  EXPECT_EQ((*pending)->billing, (BillingContext{"codex", "", ClientKind::Codex}));
  // apply_client_config leaves the workbench key check off, while plan_changes turns it on.
  EXPECT_FALSE((*pending)->check_workbench_key);

  ASSERT_TRUE(home.call("plan_changes", profile_for("codex", {"codex"})));
  EXPECT_TRUE((*home.state.pending_deployment.get())->check_workbench_key);
}

TEST(PlanningTest, TargetClientNamesAreComparedExactly) {
  const std::string unknown = "这个项目还没有设置目标客户端，请先在工作台的项目管理中设置。";
  const std::pair<std::string, Result<ClientKind>> cases[] = {
      {"codex", ClientKind::Codex},
      {"workbuddy", ClientKind::WorkBuddy},
      {"claude", ClientKind::Claude},
      {"qoder", fail("Qoder 适配器尚未启用，请先在工作台选择已支持的目标客户端。")},
      {"claude-code", fail(unknown)},
      {" codex", fail(unknown)},
      {"", fail(unknown)},
  };
  // The leading blank in " codex" and the case of the name both matter: only exact ids map to a
  // kind, and qoder has its own refusal.
  for (const auto& [name, expected] : cases) EXPECT_EQ(configuration::target_client_kind(name), expected) << name;
}

// Every refusal of planning, rolling back and clearing, each after a successful planning
// that must stay pending.
TEST(PlanningTest, RefusalsAnswerTheirTextAndKeepThePendingDeployment) {
  const std::string https = "接口地址必须使用 HTTPS";
  const std::string incomplete = "站点下发的配置不完整，请重新登录后再试";
  const std::string unknown = "这个项目还没有设置目标客户端，请先在工作台的项目管理中设置。";
  const std::string only_codex = "这个项目只能配置 Codex，请返回后重新验证兑换码。";
  json::Value no_status = profile_for("codex", {"codex"});
  no_status["profile"].erase("status");
  const std::string meta = "Library/Application Support/Claude-3p/configLibrary/_meta.json";

  struct Case {
    std::string command;
    json::Value args;
    std::map<std::string, std::string> files;  // written under HOME before the call
    std::string expected;
  };
  // Each case first needs a successful workbuddy plan in place, so a refusal can be seen not to
  // disturb it.
  const Case cases[] = {
      {"apply_client_config", client_config_input("codex", "http://relay.test/v1"), {}, https},
      {"apply_client_config", client_config_input("codex", "HTTPS://relay.test/v1"), {}, https},
      {"apply_client_config", client_config_input("codex", " https://relay.test/v1"), {}, https},
      {"apply_client_config", client_config_input("codex", "https://relay.test/v1", "\u3000"), {}, incomplete},
      {"apply_client_config",
       {{"input", {{"apiKey", " \n"}, {"tool", "codex"}, {"config", {{"baseUrl", "https://r.test"}, {"model", "m"}}}}}},
       {},
       incomplete},
      {"apply_client_config", client_config_input("codex", "https://"), {}, "服务配置无效：API 地址必须是有效的 HTTP(S) 地址"},
      {"apply_client_config", client_config_input("codex", "https://relay.test", " gpt-5"), {},
       "服务配置无效：模型 ID 包含不支持的字符"},
      {"apply_client_config", client_config_input("claude-code"), {},
       "这个项目只能配置 Claude Desktop，请返回后重新验证兑换码。"},
      {"apply_client_config", client_config_input("claude"), {},
       "客户端配置无效：Claude Desktop 请用「接入Corvel网关」，不走配置文件改写"},
      {"apply_client_config", client_config_input("codex"),
       {{".codex/config.toml", "# <<< TAVO ROUTE MANAGED END <<<\n"}}, "客户端配置无效：TAVO 受管标记不完整或重复"},
      {"plan_changes", profile_for("Codex", {"codex"}), {}, unknown},
      {"plan_changes", profile_for("", {"codex"}), {}, unknown},
      {"plan_changes", profile_for("qoder", {"codex"}), {}, "Qoder 适配器尚未启用，请先在工作台选择已支持的目标客户端。"},
      {"plan_changes", profile_for("codex", {"workbuddy"}), {}, only_codex},
      {"plan_changes", profile_for("codex", json::Value::array()), {}, only_codex},
      {"plan_changes", profile_for("codex", {"codex", "codex"}), {}, only_codex},
      {"plan_changes", {{"profile", profile_for("codex", {})["profile"]}}, {},
       "invalid args `selectedClients` for command `plan_changes`: command plan_changes missing required key selectedClients"},
      {"plan_changes", no_status, {}, "invalid args `profile` for command `plan_changes`: missing field `status`"},
      {"rollback_client", {{"clientId", "codex"}}, {}, "没有找到这个客户端的本次回滚点。"},
      {"clear_client_config", {{"clientId", "codex"}}, {{".codex/config.toml", "model = \"o3\"\n"}},
       "Codex 当前没有 TAVO 受管配置。"},
      {"clear_client_config", {{"clientId", "workbuddy"}}, {}, "WorkBuddy 当前没有 TAVO 受管配置。"},
      {"clear_client_config", {{"clientId", "claude"}}, {}, "Claude Desktop 当前没有 TAVO 受管配置。"},
      {"clear_client_config", {{"clientId", "claude"}},
       {{meta, std::string(core::claude_desktop::kGatewayProfileId)}},
       "生成清空方案失败：客户端配置无效：Claude Desktop 请用「断开」撤销接入，不走配置文件改写"},
      {"clear_client_config", {{"clientId", "codex"}}, {{".codex/config.toml", "# <<< TAVO ROUTE MANAGED END <<<\n"}},
       "读取 Codex 当前配置失败：客户端配置无效：TAVO 受管标记不完整或重复"},
      {"clear_client_config", {{"clientId", "Codex"}}, {},
       "invalid args `clientId` for command `clear_client_config`: unknown variant, expected one of `codex`, "
       "`workbuddy`, `claude`, `claude-code`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    ConfigurationHome home;
    // A fresh home per case, with a workbuddy plan already pending.
    ASSERT_TRUE(home.call("apply_client_config", client_config_input("workbuddy")));
    const auto pending = planned_contents(home.state);
    // Files are written before the snapshot, so the comparison below checks only what the refused
    // call itself did.
    for (const auto& [path, bytes] : c.files) write_text(home.home().path() / path, bytes);
    const auto before = home.snapshot();

    const auto answer = home.call(c.command, c.args);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(planned_contents(home.state), pending);
    EXPECT_EQ(home.snapshot(), before);
  }
}

TEST(PlanningTest, OnlyAdapterFailuresOfApplyClientConfigAreLogged) {
  ConfigurationHome home;
  // LOCALAPPDATA is pointed into the temporary home, so the log file path below is the one the
  // command writes to.
  ScopedEnv log_folder("LOCALAPPDATA", home.home().path().string());
  const auto log = home.home().path() / "TAVO Rizezod/logs/client.log";
  ASSERT_FALSE(home.call("apply_client_config", client_config_input("codex", "http://relay.test")));
  // The HTTPS refusal happens before the adapter runs and writes no log.
  EXPECT_FALSE(std::filesystem::exists(log));
  ASSERT_FALSE(home.call("apply_client_config", client_config_input("codex", "https://")));
  const std::string logged = read_text(log);
  // The invalid-address refusal appends a line that ends with the command, the client kind and the
  // error text.
  EXPECT_TRUE(logged.ends_with(" apply_client_config(Codex) 失败：服务配置无效：API 地址必须是有效的 HTTP(S) 地址\n"))
      << logged;
}

TEST(PlanningTest, TheLastSuccessfulPlanningIsPending) {
  ConfigurationHome home;
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex", "https://first.test/v1")));
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex", "https://second.test/v1")));
  // The second planning replaces the first; plans are not merged.
  EXPECT_EQ((*home.state.pending_deployment.get())->profile.api_base, "https://second.test/v1");
}

}  // namespace
}  // namespace tavo::testing
