#include "codex_accounts/store.h"

#include <gtest/gtest.h>

#include "fakes/codex_sign_ins.h"
#include "fakes/temp_home.h"
#include "platform/atomic_file.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace codex_accounts;

CodexAccount account(const std::string& id, const std::string& email) {
  return *account_from_auth(login_for(id, email));
}

class CodexAccountStoreTest : public ::testing::Test {
 protected:
  fs::path path() const { return *codex_accounts_path(); }
  TempHome home;
};

TEST_F(CodexAccountStoreTest, MissingFileIsAnEmptyStoreAndSavingWritesAPrivateFile) {
  auto empty = load(path());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->accounts.empty());
  EXPECT_FALSE(fs::exists(path()));

  CodexAccountStore store;
  store.upsert(account("acc-1", "one@example.com"));
  ASSERT_TRUE(save(path(), store));
  EXPECT_EQ(path(), home.state_dir() / "codex-accounts.json");
  EXPECT_EQ(file_mode(path()) & 0777, 0600u);
  const std::string text = read_text(path());
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": 1,\n  \"accounts\": [\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));

  ASSERT_TRUE(save(path(), store));
  EXPECT_EQ(file_mode(atomic_file::backup_path(path())) & 0777, 0600u);
  auto loaded = load(path());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->accounts.size(), 1u);
  EXPECT_EQ(loaded->accounts[0].identity.account_id, "acc-1");
  EXPECT_EQ(loaded->accounts[0].tokens, store.accounts[0].tokens);
  EXPECT_EQ(loaded->accounts[0].auth_mode, "chatgpt");
}

TEST_F(CodexAccountStoreTest, AStoreRepairedFromItsBackupIsOwnerOnly) {
  CodexAccountStore store;
  store.upsert(account("acc-1", "one@example.com"));
  ASSERT_TRUE(save(path(), store));
  ASSERT_TRUE(save(path(), store));
  write_text(path(), "{");
  // Both wider than they should be, as an older build may have left them.
  for (const auto& file : {path(), atomic_file::backup_path(path())}) fs::permissions(file, static_cast<fs::perms>(0644));
  auto loaded = load(path());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->accounts.size(), 1u);
  EXPECT_EQ(file_mode(path()) & 0777, 0600u);
}

TEST_F(CodexAccountStoreTest, RefusesAnotherSchemaAndSetsAsideWhatCannotBeRepaired) {
  write_text(path(), R"({"schema": 2, "accounts": []})");
  EXPECT_EQ(load(path()).error(), "账号库版本是 2，当前客户端只认识 1，请更新客户端后再试。");
  EXPECT_EQ(read_text(path()), R"({"schema": 2, "accounts": []})");

  // An account without updatedAtUnix spoils the whole file; the backup is used instead.
  const std::string no_time =
      R"({"schema":1,"accounts":[{"identity":{"accountId":"a","email":"e"},"tokens":{}}]})";
  write_text(path(), no_time);
  write_text(atomic_file::backup_path(path()), R"({"schema":1,"accounts":[]})");
  auto restored = load(path());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(read_text(path()), R"({"schema":1,"accounts":[]})");

  write_text(path(), "{broken");
  write_text(atomic_file::backup_path(path()), "{broken too");
  const auto error = load(path()).error();
  EXPECT_TRUE(error.starts_with("账号库已损坏，原文件保留在 " + (home.state_dir() / "codex-accounts.json.tavo-broken-").string()))
      << error;
  EXPECT_TRUE(error.ends_with("，请重新导入一次账号。"));
  EXPECT_TRUE(load(path())->accounts.empty());
}

TEST_F(CodexAccountStoreTest, UpsertKeepsPositionsAndSummariesSortActiveThenEmail) {
  CodexAccountStore store;
  EXPECT_TRUE(store.upsert(account("c", "carol@example.com")));
  EXPECT_TRUE(store.upsert(account("b2", "bob@example.com")));
  EXPECT_TRUE(store.upsert(account("A", "Alice@example.com")));
  EXPECT_TRUE(store.upsert(account("b1", "BOB@example.com")));
  auto renewed = account("c", "carol@example.com");
  renewed.tokens.access_token = "newer";
  EXPECT_FALSE(store.upsert(renewed));
  ASSERT_EQ(store.accounts.size(), 4u);
  EXPECT_EQ(store.accounts[0].tokens.access_token, "newer");

  auto ids = [](const std::vector<CodexAccountSummary>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.account_id + (row.active ? "*" : ""));
    return out;
  };
  EXPECT_EQ(ids(store.summaries(std::nullopt)), (std::vector<std::string>{"A", "b2", "b1", "c"}));
  EXPECT_EQ(ids(store.summaries("c")), (std::vector<std::string>{"c*", "A", "b2", "b1"}));

  EXPECT_EQ(store.remove("b2").size(), 1u);
  EXPECT_TRUE(store.remove("B1").empty());
  EXPECT_EQ(store.accounts.size(), 3u);
}

TEST_F(CodexAccountStoreTest, SummaryOmitsWhatTheIdentityLacksAndCarriesNoToken) {
  auto plain = account("acc-1", "one@example.com");
  EXPECT_EQ(plain.summarize(true).to_json().dump(),
            R"({"accountId":"acc-1","email":"one@example.com","updatedAtUnix":)" +
                std::to_string(plain.updated_at_unix) + R"(,"active":true})");
  plain.identity.plan_type = "plus";
  plain.identity.subscription_until = "2027-01-01";
  const auto row = plain.summarize(false).to_json();
  EXPECT_EQ(row["planType"], "plus");
  EXPECT_EQ(row["subscriptionUntil"], "2027-01-01");
}

TEST_F(CodexAccountStoreTest, BuildsAnAccountOnlyFromCompleteTokens) {
  const std::string incomplete =
      "Codex 登录态里的令牌不完整（缺少 access_token / id_token / refresh_token），请先在官方 Codex 里完成一次登录。";
  for (auto blank : {&CodexTokens::access_token, &CodexTokens::id_token, &CodexTokens::refresh_token}) {
    auto login = login_for("acc-1", "one@example.com");
    login.tokens.*blank = " \t";
    EXPECT_EQ(account_from_auth(login).error(), incomplete);
  }
  auto no_email = login_for("acc-1", "");
  EXPECT_EQ(account_from_auth(no_email).error(), "Codex 登录态里没有邮箱，无法识别账号归属。");
  auto built = account_from_auth(login_for("acc-1", "one@example.com"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->last_refresh, "2026-01-02T03:04:05Z");
  EXPECT_GT(built->updated_at_unix, 0);
}

}  // namespace
}  // namespace tavo::testing
