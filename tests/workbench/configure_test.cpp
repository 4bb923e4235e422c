/*
 * Tests configure_new_workbench. With a session and a saved key of the same customer, it answers
 * one preview and records a pending deployment, but writes no client file until apply_changes.
 * Every refusal leaves nothing pending. A held session lock makes the command fail at once instead
 * of waiting.
 */
#include "workbench/configure.h"

#include <gtest/gtest.h>

#include "fakes/configuration_home.h"
#include "workbench/saved_key.h"
#include "workbench/session.h"
#include "workbench/session_lock.h"
#include "workbench/state_folder.h"

namespace tavo::testing {
namespace {

class ConfigureNewWorkbenchTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns only from this helper, and the test goes on.
  static void sign_in_as(const std::string& customer_id) {
    ASSERT_TRUE(workbench::private_write(workbench::session_file(*workbench::root()),
                                         workbench::Session{{{"id", customer_id}}, "token"}));
  }
  // The key is always owned by customer c1; `models` is the key's allowed list.
  static void save_key(std::vector<std::string> models) {
    ASSERT_TRUE(workbench::private_write(workbench::key_file(*workbench::root()),
                                         workbench::SavedKey{"c1", "sk-workbench", std::move(models)}));
  }
  commands::Answer configure(const std::string& client, const std::string& model) {
    return home.call("configure_new_workbench", {{"clientId", client}, {"model", model}});
  }

  ConfigurationHome home;
};

TEST_F(ConfigureNewWorkbenchTest, PlansTheClientWithTheStoredKeyThenAppliesIt) {
  sign_in_as("c1");
  save_key({"gpt-5", "gpt-5-mini"});
  const auto previews = configure("codex", "gpt-5-mini");
  ASSERT_TRUE(previews) << previews.error();
  ASSERT_EQ(previews->size(), 1u);
  EXPECT_EQ((*previews)[0]["clientId"], "codex");
  // Planning alone leaves the client's configuration file unwritten.
  EXPECT_FALSE(std::filesystem::exists(home.codex_config()));

  const auto pending = home.state.pending_deployment.get();
  // The state read is checked first, and then whether a deployment is actually pending.
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->profile,
            (core::ServiceProfile{kWorkbenchRelayBase, "sk-workbench", {"gpt-5", "gpt-5-mini"}, "gpt-5-mini"}));
  EXPECT_EQ((*pending)->billing, (BillingContext{"codex", context().settings.new_workbench_origin, ClientKind::Codex}));
  EXPECT_TRUE((*pending)->check_workbench_key);
  EXPECT_TRUE(workbench::SESSION_LOCK.try_acquire().has_value()) << "the permit is given back";

  ASSERT_TRUE(home.call("apply_changes"));
  EXPECT_TRUE(std::filesystem::exists(home.codex_config()));
}

TEST_F(ConfigureNewWorkbenchTest, RefusalsLeaveThePendingDeploymentAlone) {
  const std::string outside = "所选模型不在当前 Key 的许可范围";
  const struct {
    std::string client;
    std::string model;
    std::string text;
  } cases[] = {
      {"codex", "GPT-5", outside},
      {"codex", "gpt-5 ", outside},
      {"claude", "gpt-5", "客户端配置无效：Claude Desktop 请用「接入Corvel网关」，不走配置文件改写"},
      {"claude-code", "gpt-5", "这个项目只能配置 Claude Desktop，请返回后重新验证兑换码。"},
  };
  sign_in_as("c1");
  save_key({"gpt-5"});
  for (const auto& c : cases) {
    EXPECT_EQ(configure(c.client, c.model).error(), c.text) << c.client << " " << c.model;
  }
  EXPECT_FALSE(*home.state.pending_deployment.get());

  // In turn: an empty model list refuses every model, a key owned by c1 is refused under c2's
  // session, and with no session at all it asks for sign-in.
  save_key({});
  EXPECT_EQ(configure("codex", "gpt-5").error(), outside);
  sign_in_as("c2");
  EXPECT_EQ(configure("codex", "gpt-5").error(), "调用 Key 属于另一账户，请先配置当前账户");
  ASSERT_TRUE(workbench::private_write(workbench::session_file(*workbench::root()), std::nullopt));
  EXPECT_EQ(configure("codex", "gpt-5").error(), "请先登录工作台");
  EXPECT_FALSE(*home.state.pending_deployment.get());
}

TEST_F(ConfigureNewWorkbenchTest, NeverWaitsForTheSessionLock) {
  sign_in_as("c1");
  save_key({"gpt-5"});
  auto permit = workbench::SESSION_LOCK.try_acquire();
  ASSERT_TRUE(permit);
  // While the test holds the permit, configure returns the busy text instead of blocking; once the
  // permit is released the same call succeeds.
  EXPECT_EQ(configure("codex", "gpt-5").error(), workbench::kSessionBusyText);
  permit.reset();
  EXPECT_TRUE(configure("codex", "gpt-5"));
}

}  // namespace
}  // namespace tavo::testing
