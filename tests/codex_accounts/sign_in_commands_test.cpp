// The browser sign-in and the refresh through the real tavo-invoke: the sign-in service
// is a mock on 127.0.0.1 and the browser a script behind the `open` double.

#include "codex_accounts/sign_in_commands.h"

#include <gtest/gtest.h>

#include "codex_accounts/account_commands.h"
#include "codex_accounts/login_session.h"
#include "fakes/codex_sign_ins.h"
#include "fakes/invoke_runner.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Plays the user's browser: comes back to the callback listener with `target`, where
// STATE stands for the attempt's state.
constexpr const char* kBrowser = R"(#!/bin/bash
url="$1"
state="${url##*&state=}"; state="${state%%&*}"
port="${url##*localhost%3A}"; port="${port%%%2F*}"
target="${TARGET//STATE/$state}"
( sleep 0.2; exec 3<>/dev/tcp/127.0.0.1/$port; printf 'GET %s HTTP/1.1\r\n\r\n' "$target" >&3; cat <&3 >/dev/null ) \
  </dev/null >/dev/null 2>&1 &
)";

class CodexSignInTest : public ::testing::Test {
 protected:
  CodexSignInTest() {
    mock.server().Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
      token_requests.push_back(request.body);
      if (while_answering) while_answering();
      response.status = token_status;
      response.set_content(token_answer, "application/json");
    });
    mock.start();
    write_text(settings_file(), json::Value{{"codex_sign_in_origin", mock.origin()},
                                            {"codex_sign_in_client_id", "app_test"},
                                            {"extra_ca_file", test_certificate().cert_file.string()}}
                                    .dump());
    write_text(browser(), kBrowser);
    fs::permissions(browser(), fs::perms::owner_all);
    doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  }

  fs::path settings_file() const { return folder.path() / "settings.json"; }
  fs::path browser() const { return folder.path() / "browser.sh"; }
  fs::path store_path() const { return home.state_dir() / "codex-accounts.json"; }

  std::vector<json::Value> run(const std::vector<json::Value>& commands,
                               std::optional<std::string> target = std::nullopt) const {
    auto args = doubles.invoke_args();
    args.insert(args.end(), {"--settings", settings_file().string()});
    auto ran = run_invoke(commands, {.home = home.path(),
                                     .env = {{"TARGET", target}, {"HTTPS_PROXY", std::nullopt},
                                             {"https_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt},
                                             {"all_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt},
                                             {"http_proxy", std::nullopt}},
                                     .args = args});
    EXPECT_EQ(ran.exit_code, 0) << ran.stderr_text;
    return ran.lines;
  }
  void browser_comes_back() const {
    doubles.script("open", json::Value::array({{{"exec", browser().string()}}}));
  }
  void store(const std::string& id, const std::string& email) const {
    write_login(home.path(), login_for(id, email));
    ASSERT_TRUE(run({command("import_codex_account")}).at(0).contains("ok"));
  }

  TempHome home;
  TempDir folder;
  ToolDoubles doubles;
  MockServer mock;
  int token_status = 200;
  std::string token_answer;
  std::function<void()> while_answering;
  std::vector<std::string> token_requests;
};

using CodexCallbackPortsSignInTest = CodexSignInTest;

TEST_F(CodexCallbackPortsSignInTest, StoresTheSignedInAccountWithoutTouchingTheLoginFile) {
  store("acc-1", "one@example.com");
  const std::string id_token = id_token_for("acc-1", "one@example.com");
  token_answer = json::Value{{"id_token", id_token}, {"access_token", "at-new"}, {"refresh_token", "rt-new"}}.dump();
  browser_comes_back();
  const auto lines = run({command("start_codex_oauth_login", {{"onProgress", "ch"}})},
                         "/auth/callback?code=the-code&state=STATE");
  ASSERT_EQ(lines.size(), 2u);
  const std::string address = lines[0]["record"]["authorizeUrl"];
  EXPECT_TRUE(address.starts_with(mock.origin() + "/oauth/authorize?response_type=code&client_id=app_test")) << address;
  ASSERT_TRUE(lines[1].contains("ok")) << lines[1];
  EXPECT_EQ(lines[1]["ok"]["added"], false);
  EXPECT_EQ(lines[1]["ok"]["active"], true);
  EXPECT_EQ(lines[1]["ok"]["account"]["accountId"], "acc-1");
  EXPECT_EQ(doubles.calls_of("open").at(0)["args"], json::Value::array({address}));

  ASSERT_EQ(token_requests.size(), 1u);
  EXPECT_TRUE(token_requests[0].contains("&code=the-code&redirect_uri=http%3A%2F%2Flocalhost%3A145")) << token_requests[0];
  const auto stored = json::Value::parse(read_text(store_path()));
  ASSERT_EQ(stored["accounts"].size(), 1u);
  EXPECT_EQ(stored["accounts"][0]["tokens"]["access_token"], "at-new");
  EXPECT_EQ(json::Value::parse(read_text(home.path() / ".codex/auth.json"))["tokens"]["access_token"],
            login_for("acc-1", "one@example.com").tokens.access_token);
}

TEST_F(CodexCallbackPortsSignInTest, CancelAndAFailedBrowserStoreNothingAndFreeThePort) {
  browser_comes_back();
  const auto cancelled = run({command("start_codex_oauth_login", {{"onProgress", "ch"}})}, "/cancel");
  EXPECT_EQ(cancelled.back(), (json::Value{{"err", "已取消登录。"}}));

  doubles.script("open", json::Value::array({{{"exit", 1}}}));
  const auto refused = run({command("start_codex_oauth_login", {{"onProgress", "ch"}})});
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_TRUE(refused[0]["record"].contains("authorizeUrl"));
  EXPECT_EQ(refused[1], (json::Value{{"err", "打开登录地址失败，请检查默认浏览器设置。"}}));
  EXPECT_FALSE(fs::exists(store_path()));
  EXPECT_TRUE(token_requests.empty());
  EXPECT_TRUE(codex_accounts::codex_oauth::LoginSession::start()) << "the callback port stayed taken";
}

TEST_F(CodexSignInTest, RefreshRenewsAStoredAccountThatCodexDoesNotUse) {
  store("acc-2", "two@example.com");
  store("acc-1", "one@example.com");  // the account Codex is signed in with now

  const auto refused = run({command("refresh_codex_account", {{"accountId", " acc-1 "}}),
                            command("refresh_codex_account", {{"accountId", "  "}}),
                            command("refresh_codex_account", {{"accountId", " nobody "}})});
  EXPECT_EQ(refused[0], (json::Value{{"err", "这个账号正在被官方 Codex 使用，它会自己续期，不需要在这里刷新。"}}));
  EXPECT_EQ(refused[1], (json::Value{{"err", "没有指定要续期的账号。"}}));
  EXPECT_EQ(refused[2], (json::Value{{"err", "账号库里没有这个账号（nobody），请先刷新列表。"}}));
  EXPECT_TRUE(token_requests.empty());

  token_answer = R"({"access_token":"at-renewed"})";
  const auto renewed = run({command("refresh_codex_account", {{"accountId", "acc-2"}})}).at(0);
  ASSERT_TRUE(renewed.contains("ok")) << renewed;
  EXPECT_EQ(renewed["ok"]["rotatedRefreshToken"], false);
  EXPECT_EQ(renewed["ok"]["account"]["accountId"], "acc-2");
  EXPECT_EQ(renewed["ok"]["account"]["active"], false);
  auto stored = json::Value::parse(read_text(store_path()));
  EXPECT_EQ(stored["accounts"][0]["tokens"]["access_token"], "at-renewed");
  EXPECT_EQ(stored["accounts"][0]["tokens"]["refresh_token"], "refresh-acc-2-1");
  EXPECT_TRUE(stored["accounts"][0].contains("lastRefresh"));

  token_answer = json::Value{{"access_token", "at-foreign"}, {"id_token", id_token_for("acc-9", "x@example.com")},
                             {"refresh_token", "rt-foreign"}}.dump();
  const std::string before = read_text(store_path());
  EXPECT_EQ(run({command("refresh_codex_account", {{"accountId", "acc-2"}})}).at(0),
            (json::Value{{"err", "刷新回来的凭据属于另一个账号，已放弃这次刷新。"}}));
  EXPECT_EQ(read_text(store_path()), before);
}

TEST_F(CodexSignInTest, ARefreshKeepsWhatASignInOfTheSameAccountSavedMeanwhile) {
  store("acc-2", "two@example.com");
  store("acc-1", "one@example.com");
  auto signed_in = login_for("acc-2", "two@example.com", "signed-in");
  signed_in.tokens.id_token = id_token_for("acc-2", "two@example.com", "pro");
  // The sign-in finishes while the refresh waits for the service.
  while_answering = [&] { ASSERT_TRUE(codex_accounts::store_codex_account(signed_in)); };
  token_answer = R"({"access_token":"at-renewed"})";

  const auto renewed = run({command("refresh_codex_account", {{"accountId", "acc-2"}})}).at(0);
  ASSERT_TRUE(renewed.contains("ok")) << renewed;
  EXPECT_EQ(renewed["ok"]["account"]["planType"], "pro");
  const auto stored = json::Value::parse(read_text(store_path()))["accounts"][0];
  EXPECT_EQ(stored["tokens"]["access_token"], "at-renewed");
  EXPECT_EQ(stored["tokens"]["refresh_token"], "refresh-acc-2-signed-in");
  EXPECT_EQ(stored["tokens"]["id_token"], signed_in.tokens.id_token);
  EXPECT_EQ(stored["identity"]["planType"], "pro");
}

}  // namespace
}  // namespace tavo::testing
