#include "codex_accounts/token_client.h"

#include <gtest/gtest.h>

#include "context.h"
#include "fakes/codex_sign_ins.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "platform/https.h"

namespace tavo::testing {
namespace {

using namespace codex_accounts::codex_oauth;

constexpr const char* kClientId = "app_TestClient0000000000000";

std::optional<std::string> chosen_proxy() {
  const auto proxy = oauth_client().proxy;
  return proxy ? std::optional(proxy->address) : std::nullopt;
}

TEST(CodexOAuthProxyTest, TakesTheFirstSetVariableElseTheCodexEnvFile) {
  TempHome home;
  NoProxyVariables none;
  write_text(home.path() / ".codex/.env", "# HTTPS_PROXY=http://commented:1\nOTHER=1\nhttp_proxy = 'http://from-env:8'\n"
                                          "HTTPS_PROXY=http://second:9\n");
  EXPECT_EQ(chosen_proxy(), "http://from-env:8");
  {
    ScopedEnv blank("HTTPS_PROXY", "   ");
    ScopedEnv later("ALL_PROXY", "http://never-read:1");
    EXPECT_EQ(chosen_proxy(), "http://from-env:8");
  }
  {
    ScopedEnv all("ALL_PROXY", " socks5h://127.0.0.1:1080 ");
    EXPECT_EQ(chosen_proxy(), "socks5h://127.0.0.1:1080");
  }
  {
    ScopedEnv bad("https_proxy", "ftp://not a proxy");
    EXPECT_EQ(chosen_proxy(), std::nullopt);  // default behaviour, .env not read
  }

  EXPECT_EQ(proxy_from_env_text("ALL_PROXY=\"'http://q:1'\"\r\nhttps_proxy=http://later:2\n"), "http://q:1");
  EXPECT_EQ(proxy_from_env_text("Http_Proxy=http://mixed:3"), "http://mixed:3");
  EXPECT_EQ(proxy_from_env_text("NO_PROXY=x\nhttps_proxy=\n"), std::nullopt);
}

TEST(CodexOAuthTokenTest, EncodesFormsAndDescribesRefusals) {
  EXPECT_EQ(form_encode("a b*-._~:/é"), "a+b*-._%7E%3A%2F%C3%A9");

  const std::string region = "登录服务按网络出口地区拒绝了这次请求（HTTP 403 Forbidden）：当前网络不在它支持的地区，请配置可用的代理后重试。";
  std::string chinese;
  for (int i = 0; i < 250; ++i) chinese += "长";
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "长";
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {403, R"({"error":"  UNSUPPORTED_COUNTRY_REGION_TERRITORY ","error_description":"x"})", region},
      {403, R"({"error":{"code":"unsupported_country_region_territory"}})", region},
      {400, R"({"error":{"code":"bad","message":""},"error_description":"the description"})",
       "登录服务拒绝了这次请求（HTTP 400 Bad Request）：the description"},
      {401, R"({"error":"invalid_grant","error_description":")" + chinese + R"("})",
       "登录服务拒绝了这次请求（HTTP 401 Unauthorized）：" + cut},
      {502, "<html>bad gateway</html>", "登录服务拒绝了这次请求（HTTP 502 Bad Gateway），请稍后重试。"},
      {599, R"({"error":null})", "登录服务拒绝了这次请求（HTTP 599 <unknown status code>），请稍后重试。"},
  };
  for (const auto& [status, body, text] : cases) EXPECT_EQ(describe_token_failure(status, body), text) << body;
}

class CodexOAuthServiceTest : public ::testing::Test {
 protected:
  CodexOAuthServiceTest() {
    mock.server().Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
      requests.push_back(request.body);
      content_types.push_back(request.get_header_value("Content-Type"));
      response.status = status;
      if (!location.empty()) response.set_header("Location", location);
      response.set_content(answer, "application/json");
    });
    mock.start();
    Context test_context;
    test_context.settings.extra_ca_file = test_certificate().cert_file.string();
    test_context.settings.codex_sign_in_origin = mock.origin();
    test_context.settings.codex_sign_in_client_id = kClientId;
    scoped.emplace(std::move(test_context));
  }

  TempHome home;
  NoProxyVariables no_proxy;
  MockServer mock;
  std::optional<ScopedContext> scoped;
  int status = 200;
  std::string location;
  std::string answer;
  std::vector<std::string> requests;
  std::vector<std::string> content_types;
};

TEST_F(CodexOAuthServiceTest, ExchangesTheCodeForACompleteLogin) {
  const std::string id_token = id_token_for("acc-1", "one@example.com");
  answer = json::Value{{"id_token", id_token}, {"access_token", "at"}, {"refresh_token", "rt"}}.dump();
  auto tokens = exchange_code("c o/de", "http://localhost:1455/auth/callback", "verifier");
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(requests.at(0), std::string("grant_type=authorization_code&client_id=") + kClientId +
                                "&code=c+o%2Fde&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback"
                                "&code_verifier=verifier");
  EXPECT_EQ(content_types.at(0), "application/x-www-form-urlencoded");
  auto login = auth_file_from_tokens(*tokens);
  ASSERT_TRUE(login) << login.error();
  EXPECT_EQ(login->auth_mode, "chatgpt");
  EXPECT_EQ(login->tokens, (codex_accounts::CodexTokens{"at", "acc-1", id_token, "rt"}));

  const std::pair<std::string, std::string> failures[] = {
      {R"({"id_token":"i","access_token":"a"})", "登录服务返回的内容无法识别，请稍后重试。"},
      {R"({"id_token":"i","access_token":"a","refresh_token":"  "})", "登录服务没有返回完整令牌，请重新登录。"},
  };
  for (const auto& [body, text] : failures) {
    answer = body;
    EXPECT_EQ(exchange_code("c", "r", "v").error(), text);
  }
  status = 403;
  answer = R"({"error":"access_denied"})";
  EXPECT_EQ(exchange_code("c", "r", "v").error(), "登录服务拒绝了这次请求（HTTP 403 Forbidden），请稍后重试。");
  EXPECT_EQ(auth_file_from_tokens({"h." + base64_url(R"({"email":"e"})"), "a", "r"}).error(),
            "登录成功了，但令牌里没有账号标识，无法把这个账号存进账号库。");
}

TEST_F(CodexOAuthServiceTest, RefreshKeepsWhatTheAnswerLacksAndRefusesAnotherAccount) {
  const auto account = *codex_accounts::account_from_auth(login_for("acc-1", "one@example.com"));
  answer = R"({"access_token":"new-at","id_token":null})";
  auto refreshed = refresh_tokens("  rt-1 \n");
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(requests.at(0), std::string(R"({"grant_type":"refresh_token","client_id":")") + kClientId +
                                R"(","refresh_token":"rt-1"})");
  EXPECT_EQ(content_types.at(0), "application/json");
  auto renewed = apply_refreshed(account, *refreshed);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(renewed->tokens.access_token, "new-at");
  EXPECT_EQ(renewed->tokens.id_token, account.tokens.id_token);
  EXPECT_EQ(renewed->tokens.refresh_token, account.tokens.refresh_token);
  EXPECT_EQ(renewed->tokens.account_id, "acc-1");
  EXPECT_EQ(renewed->last_refresh, codex_accounts::rfc3339_utc(renewed->updated_at_unix));

  EXPECT_EQ(refresh_tokens(" ").error(), "这个账号没有刷新令牌，没法续期，请重新登录一次。");
  answer = R"({"access_token":"  "})";
  EXPECT_EQ(refresh_tokens("rt").error(), "刷新服务没有返回新的访问令牌，请重新登录这个账号。");
  answer = R"({"access_token":1})";
  EXPECT_EQ(refresh_tokens("rt").error(), "刷新服务返回的内容无法识别，请稍后重试。");

  const RefreshedTokens foreign{"at", id_token_for("acc-2", "two@example.com"), "rt"};
  EXPECT_EQ(apply_refreshed(account, foreign).error(), "刷新回来的凭据属于另一个账号，已放弃这次刷新。");
  EXPECT_EQ(apply_refreshed(account, {}).error(), "刷新结果里没有访问令牌。");
}

// The form carries the code and verifier or the refresh token: a redirect is the answer,
// even one to the same address.
TEST_F(CodexOAuthServiceTest, ARedirectIsARefusalWithItsStatus) {
  status = 307;
  location = mock.origin() + "/oauth/token";
  const std::string refused = "登录服务拒绝了这次请求（HTTP 307 Temporary Redirect），请稍后重试。";
  EXPECT_EQ(refresh_tokens("rt").error(), refused);
  EXPECT_EQ(exchange_code("c", "r", "v").error(), refused);
  EXPECT_EQ(requests.size(), 2u);
}

// An unusable proxy variable is dropped without a word and the request goes its default
// way; a usable one that fails never shows its password.
TEST_F(CodexOAuthServiceTest, ProxyCredentialsAppearInNoText) {
  answer = R"({"access_token":"new-at"})";
  {
    ScopedEnv unusable("HTTPS_PROXY", "http://user:secret@127.0.0.1:99999");
    write_text(home.path() / ".codex/.env", "HTTPS_PROXY=http://never-read:1\n");
    auto refreshed = refresh_tokens("rt");
    ASSERT_TRUE(refreshed) << refreshed.error();
  }
  const RefusingPort refusing;
  write_text(home.path() / ".codex/.env",
             "HTTPS_PROXY=http://user:secret@127.0.0.1:" + std::to_string(refusing.port()));
  const std::string error = refresh_tokens("rt").error();
  EXPECT_TRUE(error.starts_with("连接登录服务失败，请检查网络或代理设置后重试：")) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_EQ(requests.size(), 1u);
}

TEST(CodexOAuthConnectionTest, AnUnreachableServiceOrAMissingClientHasItsOwnText) {
  TempHome home;
  NoProxyVariables none;
  const auto error = refresh_at("https://127.0.0.1:1/oauth/token", "rt").error();
  EXPECT_TRUE(error.starts_with("连接登录服务失败，请检查网络或代理设置后重试：")) << error;

  platform::https::ScopedClientCreationFailure no_client("out of memory");
  EXPECT_EQ(exchange_code("code", "http://localhost:1455/auth/callback", "verifier").error(),
            "初始化登录连接失败：out of memory");
  EXPECT_EQ(refresh_at("https://127.0.0.1:1/oauth/token", "rt").error(), "初始化刷新连接失败：out of memory");
}

}  // namespace
}  // namespace tavo::testing
