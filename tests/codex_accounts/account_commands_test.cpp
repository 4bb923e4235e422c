// The account commands through the real tavo-invoke: the store and ~/.codex/auth.json
// under a temporary HOME, pgrep doubled.

#include "codex_accounts/account_commands.h"

#include <gtest/gtest.h>

#include "fakes/codex_sign_ins.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

class CodexAccountCommandsTest : public ::testing::Test {
 protected:
  CodexAccountCommandsTest() { codex_stopped(); }

  void codex_stopped() const { doubles.script("pgrep", json::Value::array({{{"exit", 1}}})); }
  fs::path auth_path() const { return home.path() / ".codex/auth.json"; }
  fs::path store_path() const { return home.state_dir() / "codex-accounts.json"; }

  std::vector<json::Value> run(const std::vector<json::Value>& commands) const {
    auto ran = run_invoke(commands, {.home = home.path(), .args = doubles.invoke_args()});
    EXPECT_EQ(ran.exit_code, 0) << ran.stderr_text;
    return ran.answers();
  }
  json::Value run_one(const std::string& name, json::Value args = json::Value::object()) const {
    return run({command(name, std::move(args))}).at(0);
  }

  TempHome home;
  ToolDoubles doubles;
};

TEST_F(CodexAccountCommandsTest, ImportListAndDeleteKeepOneAccountPerId) {
  EXPECT_EQ(run_one("list_codex_accounts"), (json::Value{{"ok", json::Value::array()}}));
  EXPECT_EQ(run_one("import_codex_account"),
            (json::Value{{"err", "本机还没有 Codex 登录态，请先在官方 Codex 里登录一次再导入。"}}));

  write_login(home.path(), login_for("acc-2", "zed@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_login(home.path(), login_for("acc-1", "amy@example.com", "old"));
  const auto first = run_one("import_codex_account");
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(first["ok"]["added"], true);
  EXPECT_EQ(first["ok"]["active"], true);
  EXPECT_EQ(first["ok"]["account"]["accountId"], "acc-1");
  EXPECT_EQ(first["ok"]["account"]["active"], true);

  write_login(home.path(), login_for("acc-1", "amy@example.com", "new"));
  const auto again = run_one("import_codex_account");
  EXPECT_EQ(again["ok"]["added"], false);
  const auto stored = json::Value::parse(read_text(store_path()));
  ASSERT_EQ(stored["accounts"].size(), 2u);
  EXPECT_EQ(stored["accounts"][1]["tokens"]["access_token"], "access-acc-1-new");
  EXPECT_EQ(file_mode(store_path()) & 0777, 0600u);

  const auto listed = run_one("list_codex_accounts")["ok"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["accountId"], "acc-1");
  EXPECT_EQ(listed[0]["active"], true);
  EXPECT_FALSE(listed[0].contains("planType"));
  EXPECT_FALSE(listed[0].contains("access_token"));

  const std::string login_before = read_text(auth_path());
  const auto deleted = run({command("delete_codex_account", {{"accountId", "ACC-1"}}),
                            command("delete_codex_account", {{"accountId", " acc-1 "}}),
                            command("delete_codex_account", {{"accountId", "  "}})});
  EXPECT_EQ(deleted[0], (json::Value{{"ok", {{"removed", false}, {"wasActive", false}}}}));
  EXPECT_EQ(deleted[1], (json::Value{{"ok", {{"removed", true}, {"wasActive", true}}}}));
  EXPECT_EQ(deleted[2], (json::Value{{"err", "没有指定要删除的账号。"}}));
  EXPECT_EQ(read_text(auth_path()), login_before);
  EXPECT_EQ(run_one("list_codex_accounts")["ok"].size(), 1u);
}

TEST_F(CodexAccountCommandsTest, SwitchRewritesTheLoginKeepingOtherMembersAndCapturesNewerTokens) {
  write_login(home.path(), login_for("acc-2", "two@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_login(home.path(), login_for("acc-1", "one@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));

  // Codex renewed acc-1's tokens by itself and left members of its own in the file.
  auto current = login_json(login_for("acc-1", "one@example.com", "renewed"));
  current["OPENAI_API_KEY"] = "sk-stale";
  current["Zeta"] = {{"kept", true}};
  current["tokens"]["extra"] = "dropped";
  write_text(auth_path(), current.dump());

  const auto switched = run_one("activate_codex_account", {{"accountId", " acc-2 "}});
  ASSERT_TRUE(switched.contains("ok")) << switched;
  EXPECT_EQ(switched["ok"]["switch"],
            (json::Value{{"accountId", "acc-2"}, {"email", "two@example.com"}, {"alreadyActive", false},
                         {"backedUp", true}, {"resetCorrupt", false}}));
  EXPECT_EQ(switched["ok"]["capturedAccountId"], "acc-1");
  EXPECT_EQ(switched["ok"]["accounts"][0]["accountId"], "acc-2");
  EXPECT_EQ(switched["ok"]["accounts"][0]["active"], true);

  const std::string written = read_text(auth_path());
  const auto expected = login_for("acc-2", "two@example.com");
  json::Value object = json::Value::parse(written);
  EXPECT_TRUE(written.ends_with("}\n"));
  EXPECT_LT(written.find("\"OPENAI_API_KEY\""), written.find("\"Zeta\""));  // sorted by bytes
  EXPECT_EQ(object["OPENAI_API_KEY"], nullptr);
  EXPECT_EQ(object["Zeta"], (json::Value{{"kept", true}}));
  EXPECT_EQ(object["tokens"], login_json(expected)["tokens"]);
  EXPECT_EQ(object["last_refresh"], "2026-01-02T03:04:05Z");
  EXPECT_EQ(file_mode(auth_path()) & 0777, 0600u);
  EXPECT_EQ(read_text(home.path() / ".codex/auth.json.bak"), current.dump());

  const auto stored = json::Value::parse(read_text(store_path()));
  EXPECT_EQ(stored["accounts"][1]["tokens"]["access_token"], "access-acc-1-renewed");

  const auto again = run_one("activate_codex_account", {{"accountId", "acc-2"}});
  EXPECT_EQ(again["ok"]["switch"]["alreadyActive"], true);
  EXPECT_EQ(again["ok"]["switch"]["backedUp"], false);
  EXPECT_EQ(again["ok"]["capturedAccountId"], "acc-2");
}

// Every file under `folder` whose bytes hold one of the login's tokens.
std::vector<fs::path> files_holding_tokens_of(const fs::path& folder, const codex_accounts::CodexAuthFile& login) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_text(entry.path());
    for (const auto* token : {&login.tokens.access_token, &login.tokens.id_token, &login.tokens.refresh_token}) {
      if (bytes.contains(*token)) {
        found.push_back(entry.path());
        break;
      }
    }
  }
  return found;
}

TEST_F(CodexAccountCommandsTest, ADeletedAccountLeavesItsTokensInNoCopyOfOurs) {
  const auto first = login_for("acc-1", "one@example.com");
  const auto second = login_for("acc-2", "two@example.com");
  write_login(home.path(), first);
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_login(home.path(), second);
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  // Switching back to acc-1 keeps acc-2's login in auth.json.bak; the store keeps a .bak too.
  ASSERT_TRUE(run_one("activate_codex_account", {{"accountId", "acc-1"}}).contains("ok"));
  ASSERT_EQ(files_holding_tokens_of(home.path(), second).size(), 3u);

  EXPECT_EQ(run_one("delete_codex_account", {{"accountId", "acc-2"}}),
            (json::Value{{"ok", {{"removed", true}, {"wasActive", false}}}}));
  EXPECT_EQ(files_holding_tokens_of(home.path(), second), std::vector<fs::path>{});
  EXPECT_EQ(file_mode(store_path()) & 0777, 0600u);

  // The account Codex is signed in with: Codex's own login file keeps it, nothing else does.
  EXPECT_EQ(run_one("delete_codex_account", {{"accountId", "acc-1"}}),
            (json::Value{{"ok", {{"removed", true}, {"wasActive", true}}}}));
  EXPECT_EQ(files_holding_tokens_of(home.path(), first), std::vector<fs::path>{auth_path()});
  EXPECT_EQ(run_one("list_codex_accounts"), (json::Value{{"ok", json::Value::array()}}));
}

TEST_F(CodexAccountCommandsTest, SwitchRefusesInTheStatedOrderAndChangesNothing) {
  write_login(home.path(), login_for("acc-1", "one@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  fs::remove(auth_path());
  const std::string store_before = read_text(store_path());

  doubles.script("pgrep", json::Value::array({{{"exit", 0}}}));
  EXPECT_EQ(run_one("activate_codex_account", {{"accountId", "nobody"}}),
            (json::Value{{"err", "账号库里没有这个账号（nobody），请先刷新列表。"}}));
  write_text(home.path() / ".codex/config.toml", "forced_login_method = \"api\"\n");
  const auto running = run_one("activate_codex_account", {{"accountId", "acc-1"}});
  EXPECT_TRUE(running["err"].get<std::string>().starts_with("Codex 正在运行。")) << running;
  codex_stopped();

  const std::pair<std::string, std::string> configurations[] = {
      {"forced_login_method = \" API \"\n",
       "Codex 配置里把登录方式钉成了 API Key（forced_login_method = \" API \"），切账号不会生效。请先在 config.toml "
       "里去掉这一行，或在 Codex 里改用 ChatGPT 登录。"},
      {"model = [\n", "Codex config.toml 解析失败："},
  };
  for (const auto& [configuration, error] : configurations) {
    write_text(home.path() / ".codex/config.toml", configuration);
    const auto refused = run_one("activate_codex_account", {{"accountId", "acc-1"}});
    EXPECT_TRUE(refused["err"].get<std::string>().starts_with(error)) << refused;
  }
  write_text(auth_path(), "not json");
  write_text(home.path() / ".codex/config.toml", "forced_login_method = \"apikey\"\n");
  const auto unreadable = run_one("activate_codex_account", {{"accountId", "acc-1"}});
  EXPECT_TRUE(unreadable["err"].get<std::string>().starts_with("Codex 登录态格式无法识别：")) << unreadable;
  EXPECT_EQ(read_text(auth_path()), "not json");
  EXPECT_EQ(read_text(store_path()), store_before);

  fs::remove(auth_path());
  const auto created = run_one("activate_codex_account", {{"accountId", "acc-1"}});
  ASSERT_TRUE(created.contains("ok")) << created;
  EXPECT_EQ(created["ok"]["switch"]["backedUp"], false);
  std::vector<std::string> keys;
  const json::Value written = json::Value::parse(read_text(auth_path()));
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"OPENAI_API_KEY", "auth_mode", "last_refresh", "tokens"}));
}

TEST(CodexSwitchTest, AFailedReadBackPutsThePreviousFileBack) {
  TempHome home;
  const fs::path login = home.path() / ".codex/auth.json";
  auto target = *codex_accounts::account_from_auth(login_for("acc-1", "one@example.com"));
  target.auth_mode.reset();
  target.last_refresh.reset();

  auto plan = codex_accounts::codex_switch::plan(login, std::nullopt, target, false);
  ASSERT_TRUE(plan) << plan.error();
  const auto written = json::Value::parse(plan->new_content);
  EXPECT_EQ(written["auth_mode"], "chatgpt");
  EXPECT_EQ(written["last_refresh"], "1970-01-01T00:00:00Z");

  // Content that names another refresh token than the target's does not verify.
  plan->new_content = login_json(login_for("acc-1", "one@example.com", "other")).dump();
  EXPECT_EQ(codex_accounts::codex_switch::apply(login, *plan).error(),
            "写入后的令牌和要切换的账号对不上。已把原来的登录态还原回去了。");
  EXPECT_FALSE(fs::exists(login));

  write_text(login, "[1]");
  plan = codex_accounts::codex_switch::plan(login, std::nullopt, target, false);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->reset_corrupt);
  plan->new_content = login_json(login_for("acc-9", "nine@example.com", "1")).dump();
  plan->target.tokens = login_for("acc-9", "nine@example.com").tokens;
  EXPECT_EQ(codex_accounts::codex_switch::apply(login, *plan).error(),
            "写入后的登录态属于另一个账号。已把原来的登录态还原回去了。");
  EXPECT_EQ(read_text(login), "[1]");
}

}  // namespace
}  // namespace tavo::testing
