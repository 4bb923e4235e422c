// apply_official_codex_config through the real tavo-invoke, with launchctl and pgrep doubled.

#include <gtest/gtest.h>

#include "fakes/codex_sign_ins.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// After apply_official_codex_config, only the first line of this text is left: both the
// model_provider line and the marker block are removed.
constexpr const char* kRouted =
    "model = \"gpt-5\"\nmodel_provider = \"tavo_route\"\n"
    "# >>> TAVO ROUTE MANAGED START >>>\n[model_providers.tavo_route]\nname = \"x\"\n"
    "# <<< TAVO ROUTE MANAGED END <<<\n";

class OfficialCodexTest : public ::testing::Test {
 protected:
  // Every test starts with pgrep exiting 1, meaning no running client process was found.
  OfficialCodexTest() { codex_running(false); }

  void codex_running(bool running) const {
    // The pgrep double's exit code alone decides whether the client counts as running.
    doubles.script("pgrep", json::Value::array({{{"exit", running ? 0 : 1}}}));
  }
  fs::path config() const { return home.path() / ".codex/config.toml"; }
  json::Value run_one(const std::string& name, json::Value args = json::Value::object()) const {
    auto ran = run_invoke({command(name, std::move(args))}, {.home = home.path(), .args = doubles.invoke_args()});
    EXPECT_EQ(ran.exit_code, 0) << ran.stderr_text;
    // at(0) throws when no answer came back, so a silent run fails the test instead of reading
    // garbage.
    return ran.answers().at(0);
  }
  // Counts only launchctl calls that unset TAVO_API_KEY; other launchctl calls are ignored.
  std::size_t unsets() const {
    std::size_t count = 0;
    for (const auto& call : doubles.calls_of("launchctl")) {
      if (call["args"] == json::Value{"unsetenv", "TAVO_API_KEY"}) ++count;
    }
    return count;
  }

  TempHome home;
  ToolDoubles doubles;
};

TEST_F(OfficialCodexTest, RemovesTheRouteSwitchesTheAccountAndTheSessionKey) {
  // Two accounts are imported in turn, which leaves acc-1 signed in, so asking for acc-2 forces a
  // real switch.
  write_login(home.path(), login_for("acc-2", "two@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_login(home.path(), login_for("acc-1", "one@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_text(config(), kRouted);

  // The blanks around the account id are trimmed, so the answer reports "acc-2".
  const auto answer = run_one("apply_official_codex_config", {{"accountId", " acc-2 "}});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const auto& ok = answer["ok"];
  EXPECT_EQ(ok["configPath"], config().string());
  ASSERT_TRUE(ok["backupPath"].is_string());
  EXPECT_EQ(read_text(ok["backupPath"].get<std::string>()), kRouted);
  EXPECT_EQ(ok["accountId"], "acc-2");
  EXPECT_EQ(ok["email"], "two@example.com");
  EXPECT_EQ(ok["removedManaged"], true);
  EXPECT_EQ(ok["chatgptLogin"], true);
  EXPECT_EQ(read_text(config()), "model = \"gpt-5\"\n");
  // Removing the route also unsets the session key exactly once.
  EXPECT_EQ(unsets(), 1u);

  // Nothing of the route is left: the file stays, the active account is not switched again.
  const auto again = run_one("apply_official_codex_config", {{"accountId", "acc-2"}});
  EXPECT_EQ(again["ok"]["backupPath"], nullptr);
  EXPECT_EQ(again["ok"]["accountId"], "acc-2");
  EXPECT_EQ(again["ok"]["removedManaged"], false);
  // Although nothing was removed and no backup was made, the key is unset again, which raises the
  // count to two.
  EXPECT_EQ(unsets(), 2u);

  const auto blank = run_one("apply_official_codex_config", {{"accountId", "  "}});
  // A blank account id keeps the active account, acc-2 from the first call, rather than being
  // refused.
  EXPECT_EQ(blank["ok"]["accountId"], "acc-2");
  EXPECT_EQ(blank["ok"]["email"], "two@example.com");
}

TEST_F(OfficialCodexTest, ARefusedSwitchChangesNothing) {
  write_login(home.path(), login_for("acc-2", "two@example.com"));
  ASSERT_TRUE(run_one("import_codex_account").contains("ok"));
  write_login(home.path(), login_for("acc-1", "one@example.com"));
  const std::string login = read_text(home.path() / ".codex/auth.json");
  write_text(config(), std::string("forced_login_method = \"api\"\n") + kRouted);
  const std::string before = read_text(config());
  // The folder where backups would appear; it must stay missing or empty after each refusal.
  const fs::path backups = home.state_dir() / "Backups/codex";

  struct Case {
    const char* label;
    bool running;
    const char* account;
    const char* refusal_start;
  };
  const Case cases[] = {
      {"Codex running", true, "acc-2", "Codex 正在运行。"},
      {"unknown account", false, "acc-9", "账号库里没有这个账号（acc-9）"},
  };
  for (const auto& c : cases) {
    codex_running(c.running);
    const auto answer = run_one("apply_official_codex_config", {{"accountId", c.account}});
    ASSERT_TRUE(answer.contains("err")) << c.label << answer;
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.refusal_start)) << c.label << answer;
    EXPECT_EQ(read_text(config()), before) << c.label;
    EXPECT_EQ(read_text(home.path() / ".codex/auth.json"), login) << c.label;
    // Passes while the backup folder is absent or empty.
    EXPECT_FALSE(fs::exists(backups) && !fs::is_empty(backups)) << c.label;
    EXPECT_EQ(unsets(), 0u) << c.label;
  }

  // The switch is judged on the configuration as it will be: a pinned API sign-in that
  // the return removes does not stop it.
  codex_running(false);
  const auto switched = run_one("apply_official_codex_config", {{"accountId", "acc-2"}});
  ASSERT_TRUE(switched.contains("ok")) << switched;
  EXPECT_EQ(switched["ok"]["accountId"], "acc-2");
  EXPECT_EQ(read_text(config()), "model = \"gpt-5\"\n");

  // Two START markers and no END make the file unreadable, so the call is refused before anything
  // changes.
  write_text(config(), "# >>> TAVO ROUTE MANAGED START >>>\n# >>> TAVO ROUTE MANAGED START >>>\n");
  // No accountId is given, so the arguments default to an empty object.
  const auto refused = run_one("apply_official_codex_config");
  EXPECT_TRUE(refused["err"].get<std::string>().starts_with("读取 Codex 配置失败：")) << refused;
}

}  // namespace
}  // namespace tavo::testing
