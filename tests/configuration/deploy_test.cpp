/*
 * Tests apply_changes in-process through a ConfigurationHome fake. A pending deployment holds
 * client plans plus the profile to record. Applying it writes each client file, publishes the
 * session key, and saves the service profile, the billing account, receipts and the previous key.
 * A failure at any stage must restore all of that. An atomic-file fault injector fails chosen
 * renames. Further tests cover poisoned state slots, the log line and the checks on workbench
 * deployments.
 */
#include "configuration/deploy.h"

#include <gtest/gtest.h>

#include "core/client_paths.h"
#include "fakes/configuration_home.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "workbench/saved_key.h"
#include "workbench/session.h"
#include "workbench/session_lock.h"
#include "workbench/state_folder.h"

namespace tavo::testing {
namespace {

constexpr const char* kUserCodexConfig = "model = \"o3\"\n\n[profiles.work]\nmodel = \"o3\"\n";
constexpr const char* kUserWorkBuddyModels = R"({"models": [{"id": "mine", "url": "https://mine.test"}]})";

class DeployTest : public ::testing::Test {
 protected:
  // Clears any fault injector so a failing rename cannot leak into later tests.
  void TearDown() override { atomic_file::set_fault_injector(nullptr); }

  // A Codex plus WorkBuddy deployment of `planned`, made over users' own files, kept pending.
  void plan_both(const core::ServiceProfile& planned, const core::ServiceProfile& recorded) {
    write_text(home.codex_config(), kUserCodexConfig);
    write_text(home.workbuddy_config(), kUserWorkBuddyModels);
    // The plans are built from `planned`, while `recorded` is stored as the pending profile.
    // Passing two different profiles makes the read-back check fail, as the second failure case
    // shows.
    PendingDeployment deployment{recorded, {}, {"codex", "https://portal.test", ClientKind::Codex}, false};
    for (const ClientKind kind : {ClientKind::Codex, ClientKind::WorkBuddy}) {
      auto plan = (*adapter(kind))->plan(planned);
      ASSERT_TRUE(plan) << plan.error().display();
      deployment.plans.push_back(std::move(*plan));
    }
    ASSERT_TRUE(home.state.pending_deployment.set(std::move(deployment)));
  }

  // Fails only the Rename step of files with this exact name, with "no space on device"; every
  // other step and file proceeds (nullopt).
  static void fail_writes_of(const std::string& file_name) {
    atomic_file::set_fault_injector([file_name](atomic_file::Step step, const std::filesystem::path& target) {
      return step == atomic_file::Step::Rename && target.filename() == file_name
                 ? std::optional<std::error_code>(std::make_error_code(std::errc::no_space_on_device))
                 : std::nullopt;
    });
  }

  ConfigurationHome home;
  const core::ServiceProfile profile{"https://relay.test/v1", "sk-relay-123456", {"gpt-5", "gpt-5-mini"}, "gpt-5"};
};

// After success the key is replaced and previous_api_key holds the old and new keys.
// previous_billing holds an engaged outer optional around an empty inner one, and the pending
// deployment is cleared.
TEST_F(DeployTest, AppliesEveryPlanAndRemembersWhatARollbackNeeds) {
  home.set_session_key("sk-before");
  plan_both(profile, profile);
  auto results = home.call("apply_changes");
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0]["clientName"], "Codex");
  EXPECT_EQ((*results)[1]["clientId"], "workbuddy");
  EXPECT_EQ((*results)[1]["message"], "配置已写入并回读验证成功。");
  EXPECT_TRUE((*results)[1]["backupPath"].is_string());

  EXPECT_EQ(home.session_key(), "sk-relay-123456");
  EXPECT_EQ(file_mode(home.state_file("service-profile.json")), 0600u);
  EXPECT_EQ(read_text(home.state_file("account.json")),
            "{\n  \"projectSlug\": \"codex\",\n  \"portalOrigin\": \"https://portal.test\",\n  \"preferredClient\": \"codex\"\n}");
  EXPECT_EQ(home.state.receipts.get()->size(), 2u);
  EXPECT_EQ(*home.state.previous_api_key.get(), (SessionKeyChange{"sk-before", "sk-relay-123456"}));
  EXPECT_EQ(*home.state.previous_billing.get(), std::optional<std::optional<BillingContext>>(std::in_place));
  EXPECT_EQ(*home.state.service_profile.get(), profile);
  EXPECT_FALSE(*home.state.pending_deployment.get());
}

// A failure at each step after the key was published leaves the files, the key and the
// state files as they were, and the slots untouched.
TEST_F(DeployTest, AFailureAtAnyStepUndoesEverything) {
  // other changes only the base, so plan_both(other, profile) writes files that disagree with the
  // recorded profile.
  core::ServiceProfile other = profile;
  other.api_base = "https://other.test/v1";
  const std::string no_space = platform::os_error_text(std::make_error_code(std::errc::no_space_on_device));
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string expected;
  };
  // Each case arranges a failure after plan_both: a WorkBuddy file changed after planning, a
  // read-back mismatch, or a failed rename of account.json or service-profile.json. The expected
  // error is a stage prefix followed by the cause.
  const Case cases[] = {
      {"a client file changed after preview",
       [this] { write_text(home.workbuddy_config(), "[]"); },
       "WorkBuddy 配置失败，已经恢复本次修改：配置文件在预览后被其他程序修改，请重新预览"},
      {"a read-back that differs from the plan",
       [&] { plan_both(other, profile); },
       "配置回读验证失败，已经恢复本次修改：客户端配置无效：Codex 回读的配置与写入的不一致"},
      {"the billing save", [] { fail_writes_of("account.json"); },
       "保存计费账户失败，已经恢复本次修改：保存账户信息失败：" + no_space},
      {"the profile save", [] { fail_writes_of("service-profile.json"); },
       "保存兑换连接资料失败，已经恢复本次修改：保存连接资料失败：" + no_space},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.set_session_key("sk-before");
    plan_both(profile, profile);
    c.arrange();
    // The snapshot is taken after arranging, so the arranged change is part of the state that must
    // be restored.
    const auto arranged = home.snapshot();

    const auto answer = home.call("apply_changes");
    // The injector is cleared before the snapshot and the next case's writes so that they succeed.
    atomic_file::set_fault_injector(nullptr);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(home.snapshot(), arranged);
    // account.json is checked separately: a failed apply must never leave it behind.
    EXPECT_FALSE(home.snapshot().contains("Library/Application Support/TAVO Rizezod/account.json"));
    EXPECT_EQ(home.session_key(), "sk-before");
    EXPECT_TRUE(home.state.receipts.get()->empty());
    EXPECT_FALSE(*home.state.pending_deployment.get());
  }
}

// No key was set before; after the failed Codex write the key is absent again and no Codex config
// exists.
TEST_F(DeployTest, AKeyThatWasUnsetIsRemovedAgainWhenTheApplyFails) {
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex")));
  fail_writes_of("config.toml");
  const auto answer = home.call("apply_changes");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Codex 配置失败，已经恢复本次修改：文件操作失败：")) << answer.error();
  EXPECT_EQ(home.session_key(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home.codex_config()));
}

// Only a deployment that touches Codex moves the session key, as the earlier tests show. Applying
// a WorkBuddy-only deployment still clears the remembered key change.
TEST_F(DeployTest, AWorkBuddyDeploymentLeavesTheKeyAlone) {
  home.set_session_key("sk-before");
  ASSERT_TRUE(home.state.previous_api_key.set(SessionKeyChange{"remembered", "sk-earlier"}));
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("workbuddy")));
  ASSERT_TRUE(home.call("apply_changes"));
  EXPECT_EQ(home.session_key(), "sk-before");
  EXPECT_EQ(*home.state.previous_api_key.get(), std::nullopt);
}

// Throws from inside slot.with and swallows the exception, leaving the slot in the state the next
// test calls poisoned.
template <class T>
void poison(commands::Slot<T>& slot) {
  try {
    (void)slot.with([](T&) -> int { throw std::runtime_error("poison"); });
  } catch (const std::runtime_error&) {
  }
}

// With the pending slot poisoned, both preview and apply answer the preview-lock text.
TEST_F(DeployTest, PoisonedSlotsAnswerTheirTextAndALateOneLeavesTheChangeWritten) {
  poison(home.state.pending_deployment);
  for (const auto& [command, args] : {std::pair{"apply_client_config", client_config_input("codex")},
                                      std::pair{"apply_changes", json::Value::object()}}) {
    const auto answer = home.call(command, args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "客户端内部预览状态锁定失败。");
  }

  // With only receipts poisoned, apply fails at the end. The Codex config, the session key and the
  // service profile stay written, and previous_api_key stays empty.
  ConfigurationHome late;
  poison(late.state.receipts);
  ASSERT_TRUE(late.call("apply_client_config", client_config_input("codex")));
  const auto answer = late.call("apply_changes");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "客户端内部回滚状态锁定失败。");
  EXPECT_TRUE(std::filesystem::exists(late.codex_config()));
  EXPECT_EQ(late.session_key(), "sk-relay-123456");
  EXPECT_TRUE(*late.state.service_profile.get());
  EXPECT_EQ(*late.state.previous_api_key.get(), std::nullopt);
}

TEST_F(DeployTest, ASecondApplyFindsNothingPending) {
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("workbuddy")));
  ASSERT_TRUE(home.call("apply_changes"));
  const auto again = home.call("apply_changes");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "修改预览已经失效，请返回上一步重新预览。");
}

TEST_F(DeployTest, TheLogLineNamesEachClientAndFile) {
  // Points LOCALAPPDATA at the temporary home so the log lands under TAVO Rizezod/logs there.
  ScopedEnv log_folder("LOCALAPPDATA", home.home().path().string());
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex")));
  ASSERT_TRUE(home.call("apply_changes"));
  ASSERT_FALSE(home.call("apply_changes"));
  const std::string logged = read_text(home.home().path() / "TAVO Rizezod/logs/client.log");
  EXPECT_NE(logged.find(" apply_changes 成功：Codex=" + home.codex_config().string() + "\n"), std::string::npos);
  // A failed apply also logs one line, ending with its error text.
  EXPECT_TRUE(logged.ends_with(" apply_changes 失败：修改预览已经失效，请返回上一步重新预览。\n")) << logged;
}

class WorkbenchCheckTest : public DeployTest {
 protected:
  // A plan_changes input whose profile targets Codex; only `base` varies between tests.
  json::Value workbench_plan(const std::string& base) {
    return {{"profile",
             {{"apiKey", "sk-workbench"}, {"apiBase", base}, {"models", {"gpt-5"}}, {"model", "gpt-5"},
              {"status", "active"}, {"projectSlug", "codex"}, {"portalOrigin", "https://portal.test"},
              {"targetClient", "codex"}}},
            {"selectedClients", {"codex"}}};
  }
  // Writes a session and a saved key for account c1 into the workbench folder, as the check before
  // a workbench deployment reads them.
  static void save_workbench_key(const std::string& key) {
    const auto folder = *workbench::root();
    ASSERT_TRUE(workbench::private_write(workbench::session_file(folder), workbench::Session{{{"id", "c1"}}, "token"}));
    ASSERT_TRUE(workbench::private_write(workbench::key_file(folder), workbench::SavedKey{"c1", key, {}}));
  }
};

// No saved session gives the sign-in error, a different saved key gives the changed-key error, a
// held permit gives the busy error, and the matching key applies. The Codex config exists only on
// success.
TEST_F(WorkbenchCheckTest, APlannedWorkbenchDeploymentMustCarryTheSavedKey) {
  struct Case {
    std::string name;
    std::optional<std::string> saved_key;
    bool permit_taken;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"not signed in", std::nullopt, false, "请先登录工作台"},
      {"another key", "sk-other", false, "账户或调用 Key 已变化，请重新预览配置"},
      {"permit held", "sk-workbench", true, "账户操作正在进行，请稍后配置"},
      {"the saved key", "sk-workbench", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigurationHome fresh;
    if (c.saved_key) save_workbench_key(*c.saved_key);
    ASSERT_TRUE(fresh.call("plan_changes", workbench_plan(kWorkbenchRelayBase)));
    // The permit is taken only for the permit case and released right after the call so that later
    // cases can take it.
    auto permit = c.permit_taken ? workbench::SESSION_LOCK.try_acquire() : std::nullopt;
    const auto answer = fresh.call("apply_changes");
    permit.reset();
    EXPECT_EQ(answer ? std::nullopt : std::optional<std::string>(answer.error()), c.expected);
    EXPECT_EQ(std::filesystem::exists(fresh.codex_config()), !c.expected);
    // apply_changes must release any permit it took.
    EXPECT_TRUE(workbench::SESSION_LOCK.try_acquire().has_value()) << "the permit is released";
  }
}

// The permit is held throughout, yet both applies succeed: apply_client_config on the exact base
// skips the check, and so does plan_changes with a trailing slash.
TEST_F(WorkbenchCheckTest, OnlyPlanChangesOnExactlyTheWorkbenchBaseIsChecked) {
  const auto permit = workbench::SESSION_LOCK.try_acquire();
  ASSERT_TRUE(permit);
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex", kWorkbenchRelayBase)));
  EXPECT_TRUE(home.call("apply_changes"));
  ASSERT_TRUE(home.call("plan_changes", workbench_plan(std::string(kWorkbenchRelayBase) + "/")));
  EXPECT_TRUE(home.call("apply_changes"));
}

}  // namespace
}  // namespace tavo::testing
