/*
 * Exercises rollback_all, rollback_client, clear_client_config and restore_saved_connection
 * through ConfigurationHome. apply() plans and applies a client change, which records a receipt
 * and publishes the relay session key. The tests check what a rollback puts back: file bytes and
 * permission bits, the session key, the billing context, and the service profile held in state.
 * They also check what it leaves alone: a key another copy set later, and the saved connection
 * file. A failed rollback must keep its receipts so a later call can retry.
 */
#include "configuration/rollback.h"

#include <gtest/gtest.h>

#include "configuration/saved_connection.h"
#include "customer_account/billing_context_file.h"
#include "fakes/configuration_home.h"

namespace tavo::testing {
namespace {

constexpr const char* kUserCodexConfig = "model = \"o3\"\n";
constexpr const char* kUserWorkBuddyModels = "[]";

class RollbackTest : public ::testing::Test {
 protected:
  // Both steps must succeed: apply_client_config only plans, and apply_changes writes the files
  // and records the receipt.
  void apply(const std::string& tool, const std::string& base = "https://relay.test/v1") {
    ASSERT_TRUE(home.call("apply_client_config", client_config_input(tool, base)));
    auto applied = home.call("apply_changes");
    ASSERT_TRUE(applied) << applied.error();
  }

  ConfigurationHome home;
};

TEST_F(RollbackTest, RollbackAllAfterACodexThenAWorkBuddyApplyUndoesOnlyTheLast) {
  write_text(home.codex_config(), kUserCodexConfig);
  write_text(home.workbuddy_config(), kUserWorkBuddyModels);
  home.set_session_key("sk-before");
  apply("codex");
  // Kept so the test can show that rolling back the workbuddy apply leaves codex's configured file
  // as it was.
  const std::string codex_configured = read_text(home.codex_config());
  apply("workbuddy");

  // Only the most recent apply is undone, not every receipt ever recorded.
  ASSERT_TRUE(home.call("rollback_all"));
  EXPECT_EQ(read_text(home.workbuddy_config()), kUserWorkBuddyModels);
  EXPECT_EQ(read_text(home.codex_config()), codex_configured);
  // The key goes back to the one from before the workbuddy apply, which is the relay key published
  // by the codex apply, not "sk-before".
  EXPECT_EQ(home.session_key(), "sk-relay-123456");
  // The billing context from before the WorkBuddy apply: the Codex one.
  EXPECT_EQ(customer_account::load_billing_context()->preferred_client, ClientKind::Codex);
  EXPECT_EQ(*home.state.service_profile.get(), std::nullopt);
  EXPECT_TRUE(home.state.receipts.get()->empty());
}

TEST_F(RollbackTest, RollbackAllPutsTheKeyAndBillingBackAndASecondCallDoesNothing) {
  write_text(home.codex_config(), kUserCodexConfig);
  home.set_session_key("sk-before");
  const auto before = home.snapshot();
  apply("codex");

  auto answer = home.call("rollback_all");
  ASSERT_TRUE(answer) << answer.error();
  // A successful rollback_all answers null.
  EXPECT_EQ(*answer, nullptr);
  EXPECT_EQ(home.session_key(), "sk-before");
  // Only the saved connection stays: a rollback does not take it back.
  auto after = home.snapshot();
  // erase returns 1 because exactly that one file is new since the snapshot.
  EXPECT_EQ(after.erase("Library/Application Support/TAVO Rizezod/service-profile.json"), 1u);
  EXPECT_EQ(after, before);

  home.set_session_key("sk-changed-meanwhile");
  // With no receipts left, a second rollback_all leaves the key that was changed in between.
  ASSERT_TRUE(home.call("rollback_all"));
  EXPECT_EQ(home.session_key(), "sk-changed-meanwhile");
}

TEST_F(RollbackTest, ARollbackLeavesASessionKeyThatAnotherCopySetSince) {
  write_text(home.codex_config(), kUserCodexConfig);
  home.set_session_key("sk-before");
  apply("codex");
  home.set_session_key("sk-other-copy");

  ASSERT_TRUE(home.call("rollback_all"));
  EXPECT_EQ(read_text(home.codex_config()), kUserCodexConfig);
  // The file is restored, but the session key set by another copy after the apply is not
  // overwritten.
  EXPECT_EQ(home.session_key(), "sk-other-copy");
}

// A client file that gets the relay key is owner-only while it holds it, whatever its
// bits were; Codex keeps its key in the session environment, so its file keeps its bits.
TEST(KeyFileModeTest, ApplyNarrowsAKeyFileAndRollbackGivesBackBytesAndBits) {
  struct Case {
    const char* tool;
    const char* file;
    const char* content;
    unsigned start;
    unsigned applied;
  };
  // The codex rows keep their mode because its key lives in the session environment; the other two
  // are narrowed to 0600 while they hold the key.
  const Case cases[] = {
      {"codex", ".codex/config.toml", kUserCodexConfig, 0644, 0644},
      {"codex", ".codex/config.toml", kUserCodexConfig, 0600, 0600},
      {"claude-code", ".claude/settings.json", R"({"permissions": {}})", 0644, 0600},
      {"claude-code", ".claude/settings.json", R"({"permissions": {}})", 0600, 0600},
      {"workbuddy", ".workbuddy/models.json", kUserWorkBuddyModels, 0644, 0600},
      {"workbuddy", ".workbuddy/models.json", kUserWorkBuddyModels, 0600, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " from " + std::to_string(c.start));
    ConfigurationHome home;
    const auto path = home.home().path() / c.file;
    write_text(path, c.content);
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(c.start));
    // Restoring writes every client, Claude Code included, and records the change.
    ASSERT_TRUE(configuration::save_service_profile(
        {"https://relay.test/v1", "sk-relay-123456", {"gpt-5"}, "gpt-5", "codex", "https://portal.test"}));
    const auto restored = home.call("restore_saved_connection", {{"clientId", c.tool}});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_NE(read_text(path), c.content);
    EXPECT_EQ(file_mode(path), c.applied);

    ASSERT_TRUE(home.call("rollback_all"));
    EXPECT_EQ(read_text(path), c.content);
    // The rollback restores the permission bits as well as the bytes, including a widening back to
    // 0644.
    EXPECT_EQ(file_mode(path), c.start);
  }
}

TEST_F(RollbackTest, RollbackAllWithoutReceiptsStillPutsTheBillingContextBack) {
  const BillingContext remembered{"workbuddy", "https://portal.test", ClientKind::WorkBuddy};
  ASSERT_TRUE(home.state.previous_billing.set(std::optional<BillingContext>(remembered)));
  ASSERT_TRUE(home.state.service_profile.set(core::ServiceProfile{"https://r.test", "k", {"m"}, "m"}));
  // With no receipts at all, rollback_all still writes the remembered billing context and clears
  // both state fields.
  ASSERT_TRUE(home.call("rollback_all"));
  EXPECT_EQ(customer_account::load_billing_context(), remembered);
  EXPECT_EQ(*home.state.service_profile.get(), std::nullopt);
  EXPECT_EQ(*home.state.previous_billing.get(), std::nullopt);
}

TEST_F(RollbackTest, AFailedRollbackKeepsEveryReceiptForAnotherTry) {
  write_text(home.codex_config(), kUserCodexConfig);
  apply("codex");
  const auto receipt = home.state.receipts.get()->front();
  // Moving the backup away makes the restore step fail with a missing-file error.
  std::filesystem::rename(*receipt.backup_path, home.home().path() / "moved");

  const auto answer = home.call("rollback_all");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "文件操作失败：No such file or directory (os error 2)");
  EXPECT_EQ(home.state.receipts.get()->size(), 1u);
  // Nothing was undone, so the relay key published by the apply is still set.
  EXPECT_EQ(home.session_key(), "sk-relay-123456");

  std::filesystem::rename(home.home().path() / "moved", *receipt.backup_path);
  ASSERT_TRUE(home.call("rollback_client", {{"clientId", "codex"}}));
  EXPECT_EQ(read_text(home.codex_config()), kUserCodexConfig);
  // No key existed before the apply, so a successful rollback removes it.
  EXPECT_EQ(home.session_key(), std::nullopt);
}

TEST_F(RollbackTest, RollbackClientPutsBackOnlyWhatBelongsToTheClient) {
  write_text(home.workbuddy_config(), kUserWorkBuddyModels);
  home.set_session_key("sk-before");
  apply("workbuddy");
  const BillingContext codex_billing{"codex", "", ClientKind::Codex};
  // Saved after the apply, so the rollback must not replace this billing context with its own
  // earlier one.
  ASSERT_TRUE(customer_account::save_billing_context(codex_billing));

  ASSERT_TRUE(home.call("rollback_client", {{"clientId", "workbuddy"}}));
  EXPECT_EQ(read_text(home.workbuddy_config()), kUserWorkBuddyModels);
  EXPECT_EQ(customer_account::load_billing_context(), codex_billing);
  EXPECT_EQ(home.session_key(), "sk-before");
  EXPECT_TRUE(home.state.receipts.get()->empty());
  // The receipt was used up, so a second rollback of the same client is refused.
  const auto again = home.call("rollback_client", {{"clientId", "workbuddy"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "没有找到这个客户端的本次回滚点。");
}

TEST_F(RollbackTest, RollbackClientOfACreatedFileDeletesIt) {
  apply("codex");
  ASSERT_TRUE(std::filesystem::exists(home.codex_config()));
  ASSERT_TRUE(home.call("rollback_client", {{"clientId", "codex"}}));
  EXPECT_FALSE(std::filesystem::exists(home.codex_config()));
  // The created file is deleted, and no account.json is left behind.
  EXPECT_FALSE(std::filesystem::exists(home.state_file("account.json")));
  EXPECT_EQ(*home.state.service_profile.get(), std::nullopt);
}

TEST_F(RollbackTest, ClearingRemovesOurSettingsAndTheKeyAndForgetsTheReceipts) {
  write_text(home.codex_config(), kUserCodexConfig);
  apply("codex");
  const auto cleared = home.call("clear_client_config", {{"clientId", "codex"}});
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ((*cleared)["message"], "TAVO 受管配置已清空，其他客户端设置保持不变。");
  EXPECT_EQ((*cleared)["configPath"], home.codex_config().string());
  EXPECT_TRUE((*cleared)["backupPath"].is_string());
  const std::string cleared_config = read_text(home.codex_config());
  EXPECT_FALSE(cleared_config.contains("tavo_route")) << cleared_config;
  EXPECT_EQ(home.session_key(), std::nullopt);
  EXPECT_TRUE(home.state.receipts.get()->empty());
  // Clearing keeps the service profile held in state, unlike a rollback.
  EXPECT_TRUE(*home.state.service_profile.get());

  // Clearing forgets the receipts, so nothing is left to roll back.
  const auto rollback = home.call("rollback_client", {{"clientId", "codex"}});
  ASSERT_FALSE(rollback);
  EXPECT_EQ(rollback.error(), "没有找到这个客户端的本次回滚点。");
}

}  // namespace
}  // namespace tavo::testing
