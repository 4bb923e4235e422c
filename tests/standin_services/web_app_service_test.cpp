/*
 * Exercises WebAppService's HTTP API as the page calls it, on a plain-HTTP loopback MockServer.
 * send() attaches the page's Origin and client header to every request, plus a bearer token when
 * one is given. sign_in logs in the demo account, and email_code reads the code through the
 * deliver_email_code hook. The fixture's now_ feeds the service's clock, so a test can move time
 * forward to expire a code. Tests cover the origin check, sessions and logout, registration rules
 * and bonuses, daily check-in, one-time redemption, endpoint checks and the update route.
 */
#include "web_app_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fakes/mock_server.h"

namespace tavo::standin {
namespace {

using nlohmann::json;

// The only Origin the service is expected to allow; a foreign origin gets no CORS header and a 403
// preflight.
constexpr const char* kPageOrigin = "tavo://localhost";

// The stand-in on a plain-HTTP loopback server; requests come as the page sends them.
class WebAppServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.mount(server_.server());
    server_.start();
  }

  httplib::Result send(const std::string& method, const std::string& path, const json* body = nullptr,
                       const std::string& token = "") {
    httplib::Client client("127.0.0.1", server_.port());
    httplib::Headers headers{{"Origin", kPageOrigin}, {"x-tv-client", "desktop"}};
    // An empty token sends no authorization header, so the request runs signed out.
    if (!token.empty()) headers.emplace("authorization", "Bearer " + token);
    if (method == "GET") return client.Get(path, headers);
    if (method == "OPTIONS") return client.Options(path, headers);
    // Any other method is sent as POST, with an empty JSON object when no body is given.
    return client.Post(path, headers, body ? body->dump() : "{}", "application/json");
  }

  // Assumes a response arrived and its body is JSON; a parse error throws out of the test.
  json answer(const httplib::Result& result) { return json::parse(result->body); }

  std::string sign_in() {
    const json login{{"action", "login"}, {"email", WebAppService::kDemoEmail}, {"password", WebAppService::kDemoPassword}};
    return answer(send("POST", "/app-api/auth", &login))["token"];
  }

  // Asks for an e-mail code for `email` and answers the code the service delivered.
  std::string email_code(const std::string& email) {
    const json request{{"email", email}};
    EXPECT_EQ(send("POST", "/app-api/email-code", &request)->status, 200);
    // Reads whatever the hook last stored for the address; if nothing was delivered, operator[]
    // inserts and returns an empty string.
    return delivered_[email];
  }

  std::map<std::string, std::string> delivered_;
  // The service reads this through the lambda below, so changing now_ moves the service's clock.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  // Declared after delivered_ and now_, which its lambdas reach through this, so both exist before
  // the service can call them.
  WebAppService service_{{.relay_api_base = "https://127.0.0.1:17402/v1",
                          .now = [this] { return now_; },
                          .deliver_email_code = [this](const std::string& email, const std::string& code) { delivered_[email] = code; }}};
  testing::MockServer server_{testing::MockServer::Scheme::Http};
};

TEST_F(WebAppServiceTest, AllowsThePagesOriginOnly) {
  const auto preflight = send("OPTIONS", "/app-api/auth");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
  // The allowed headers include authorization and x-tv-client, the headers that send() adds.
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "content-type, authorization, x-tv-client, x-tv-version");

  httplib::Client other("127.0.0.1", server_.port());
  const auto foreign = other.Get("/app-api/ops", {{"Origin", "https://elsewhere.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
  const auto foreign_preflight = other.Options("/app-api/ops", {{"Origin", "https://elsewhere.example"}});
  EXPECT_EQ(foreign_preflight->status, 403);
}

TEST_F(WebAppServiceTest, SignsInAndHandsOutTheRelaySettingsForEachRequestedClient) {
  const std::string token = sign_in();
  EXPECT_FALSE(token.empty());
  const json me = answer(send("GET", "/app-api/auth", nullptr, token));
  EXPECT_EQ(me["account"]["email"], WebAppService::kDemoEmail);
  // apiBase is the relay base without its /v1 suffix, while the client config below keeps the full
  // base.
  EXPECT_EQ(me["account"]["apiBase"], "https://127.0.0.1:17402");

  const json config = answer(send("GET", "/app-api/client-config?codex=gpt-6-sol&claude=Claude%20Code%20%E5%85%A8%E6%A8%A1%E5%9E%8B", nullptr, token));
  EXPECT_EQ(config["apiKey"], me["account"]["apiKey"]);
  EXPECT_EQ(config["tools"]["codex"]["baseUrl"], "https://127.0.0.1:17402/v1");
  // Only the clients named in the query appear under tools, so an unrequested one is absent.
  EXPECT_EQ(config["tools"]["codex"]["model"], "deepseek-v4.1-flash") << "a customer who never paid runs the free model";
  EXPECT_EQ(config["tools"]["claude"]["model"], "claude-sonnet-4-6");
  EXPECT_FALSE(config["tools"].contains("workbuddy"));
}

TEST_F(WebAppServiceTest, RefusesAccountOperationsWithoutAValidSession) {
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/app-api/client-config?codex=gpt-6-sol"}, {"GET", "/app-api/ledger"}, {"POST", "/app-api/checkin"},
           {"POST", "/app-api/redeem"}, {"POST", "/app-api/test-endpoint"}}) {
    // A token the service never issued is treated as no session: each of the five routes answers
    // 401 with the sign-in error.
    const auto result = send(method, path, nullptr, "tv_unknown");
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 401) << path;
    EXPECT_EQ(answer(result)["error"], "请先登录") << path;
  }
  // Without a token, the auth GET still answers, with a null account.
  EXPECT_EQ(answer(send("GET", "/app-api/auth"))["account"], nullptr);
}

TEST_F(WebAppServiceTest, EndsASessionOnLogout) {
  const std::string token = sign_in();
  const json logout{{"action", "logout"}};
  EXPECT_EQ(send("POST", "/app-api/auth", &logout, token)->status, 200);
  // After logout, the same token is refused with 401.
  EXPECT_EQ(send("GET", "/app-api/ledger", nullptr, token)->status, 401);
}

TEST_F(WebAppServiceTest, RegistersWithBonusesAndRefusesWhatThePageWouldRefuse) {
  const std::string inviter = answer(send("GET", "/app-api/auth", nullptr, sign_in()))["account"]["inviteCode"];
  const json fresh{{"action", "register"}, {"email", "new@corvel.example"}, {"password", "long-enough"}, {"invite", inviter},
                   {"code", email_code("new@corvel.example")}};
  const auto registered = send("POST", "/app-api/auth", &fresh);
  ASSERT_EQ(registered->status, 200);
  EXPECT_EQ(answer(registered)["account"]["points"], 7);  // sign-up 2 + invitation 5
  // Registering the same address again conflicts with 409.
  EXPECT_EQ(send("POST", "/app-api/auth", &fresh)->status, 409);

  const json short_password{{"action", "register"}, {"email", "x@corvel.example"}, {"password", "short"}};
  EXPECT_EQ(answer(send("POST", "/app-api/auth", &short_password))["error"], "密码至少 8 位");
  const json wrong{{"action", "login"}, {"email", WebAppService::kDemoEmail}, {"password", "nope"}};
  EXPECT_EQ(answer(send("POST", "/app-api/auth", &wrong))["error"], "邮箱或密码错误");
}

TEST_F(WebAppServiceTest, RegistersOnlyWithTheLastCodeSentToTheAddress) {
  // The GET reports that registration requires an e-mail code.
  EXPECT_EQ(answer(send("GET", "/app-api/email-code"))["required"], true);
  const json bad_address{{"email", "no-address"}};
  EXPECT_EQ(answer(send("POST", "/app-api/email-code", &bad_address))["error"], "请输入有效的邮箱地址");
  const json taken{{"email", WebAppService::kDemoEmail}};
  // An address that is already registered cannot request a code.
  EXPECT_EQ(send("POST", "/app-api/email-code", &taken)->status, 409);

  const std::string first = email_code("code@corvel.example");
  const std::string second = email_code("code@corvel.example");
  // Codes are six decimal digits.
  ASSERT_EQ(second.size(), 6u);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), ::isdigit)) << second;
  const auto registration = [&](const std::string& code) {
    const json body{{"action", "register"}, {"email", "code@corvel.example"}, {"password", "long-enough"}, {"code", code}};
    return send("POST", "/app-api/auth", &body);
  };
  std::string other = second;
  // Changes only the first digit, wrapping 9 to 0; for example, 482913 becomes 582913.
  other[0] = other[0] == '9' ? '0' : static_cast<char>(other[0] + 1);
  std::vector<std::string> wrong{"", other};
  // The first code is tested as wrong only when it differs, because an equal code would still be
  // valid.
  if (first != second) wrong.push_back(first);
  for (const std::string& code : wrong) {
    const auto refused = registration(code);
    EXPECT_EQ(refused->status, 400) << code;
    EXPECT_EQ(answer(refused)["error"], "邮箱验证码不正确或已过期") << code;
  }
  // At eleven minutes the code has expired; stepping back to nine minutes makes the same code
  // succeed, which also shows the refused attempts did not use it up.
  now_ += std::chrono::minutes(11);
  EXPECT_EQ(registration(second)->status, 400) << "a code lasts ten minutes";
  now_ -= std::chrono::minutes(2);
  EXPECT_EQ(registration(second)->status, 200);
}

TEST_F(WebAppServiceTest, ChecksInOncePerDay) {
  const std::string token = sign_in();
  const json first = answer(send("POST", "/app-api/checkin", nullptr, token));
  // The demo account's first check-in is day 1 with a gain of 1; a second check-in on the same day
  // is refused.
  EXPECT_EQ(first["day"], 1);
  EXPECT_EQ(first["gain"], 1);
  EXPECT_EQ(first["account"]["checkedToday"], true);
  EXPECT_EQ(answer(send("POST", "/app-api/checkin", nullptr, token))["error"], "今天已经签到过了");
}

TEST_F(WebAppServiceTest, RedeemsACodeOnceAndRecordsTheOrder) {
  const std::string token = sign_in();
  const json code{{"code", "TV-DEMO-PRO5X-0001"}};
  const json grant = answer(send("POST", "/app-api/redeem", &code, token))["grant"];
  EXPECT_EQ(grant, (json{{"kind", "card"}, {"planId", "pro5x"}, {"amount", 249}, {"bonus", 300}}));
  // A second redemption of the same code is refused with the invalid-or-used error.
  EXPECT_EQ(answer(send("POST", "/app-api/redeem", &code, token))["error"], "兑换码无效或已使用");

  const json ledger = answer(send("GET", "/app-api/ledger", nullptr, token));
  EXPECT_EQ(ledger["orders"][0]["planId"], "pro5x");
  // The account's plan and points reflect the grant, and the ledger lists the order first.
  const json account = answer(send("GET", "/app-api/auth", nullptr, token))["account"];
  EXPECT_EQ(account["subPlan"], "pro5x");
  EXPECT_EQ(account["points"], 320);
}

TEST_F(WebAppServiceTest, JudgesATestEndpointByItsFormWithoutCallingIt) {
  const std::string token = sign_in();
  const json plain{{"url", "http://127.0.0.1:1/v1"}, {"key", "sk"}, {"model", "m"}};
  // A plain http address is rejected by its form alone.
  EXPECT_EQ(answer(send("POST", "/app-api/test-endpoint", &plain, token)), (json{{"ok", false}, {"error", "API 地址需要以 https:// 开头"}}));
  const json good{{"url", "https://api.mine.example/v1"}, {"key", "sk"}, {"model", ""}};
  const json result = answer(send("POST", "/app-api/test-endpoint", &good, token));
  EXPECT_EQ(result["ok"], true);
  // An https address is accepted on its form; with an empty model, modelFound is false.
  EXPECT_EQ(result["modelFound"], false);
}

TEST_F(WebAppServiceTest, AnswersNoUpdateUnlessGivenAManifest) {
  // Built without an update manifest, the service answers 204 with no content.
  EXPECT_EQ(send("GET", "/updates/latest.json")->status, 204);
}

}  // namespace
}  // namespace tavo::standin
