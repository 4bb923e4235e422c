/*
 * Exercises the validate_credential and resolve_project commands against the fake portal from
 * PortalTest. Each test primes the portal's reply, runs a command through the fixture's call
 * helper, and compares the shown answer with the requests the portal recorded. Inputs that fail
 * the local checks must leave the portal untouched. Accepted inputs are checked for the exact
 * target, authorization and body sent. validate needs a signed-in session and reaches an access
 * endpoint with a bearer token, while resolve sends only redemption codes and carries no
 * authorization.
 */
#include "workbench/credential_validation.h"

#include "customer_account/portal_fixture.h"

namespace tavo::workbench {
namespace {

using testing::shown;

// Builds a complete access reply. Keys in more overwrite the defaults through update, so each test
// states only the field it varies: for example, {{"key", " "}} leaves the other seven fields as
// they are.
json::Value access_data(json::Value more = json::Value::object()) {
  json::Value data = {{"key", "sk-gw-1"},     {"keyHint", "sk-…1"},     {"model", "gpt-5"},
                      {"gatewayUrl", "https://gw.test/v1"}, {"expiresAt", "2031-01-01"}, {"projectSlug", "codex"},
                      {"targetClient", "codex"}, {"selection", {{"plan", "p"}}}};
  data.update(more);
  return data;
}

class CredentialValidationTest : public testing::PortalTest {
 protected:
  // The origin defaults to the production origin, so most cases send a valid portalOrigin. Pass an
  // origin explicitly to test how it is canonicalized.
  commands::Answer validate(const std::string& credential, const std::string& slug = "codex",
                            std::optional<std::string> origin = std::nullopt) {
    return call("validate_credential", {{"credential", credential},
                                        {"projectSlug", slug},
                                        {"portalOrigin", origin.value_or(portal_.production_origin())}});
  }
  commands::Answer resolve(const std::string& code) {
    return call("resolve_project", {{"credential", code}, {"portalOrigin", portal_.production_origin()}});
  }
};

TEST_F(CredentialValidationTest, ChecksCredentialLengthAndSlugBeforeAskingForAccess) {
  // "abcde" and its padded form fail the length check. Six characters, trimmed or not, pass it and
  // reach the sign-in check, which fails because nobody is signed in here. The two-character "兑换"
  // also passes, so the length is counted in bytes, not characters.
  const std::pair<std::string, std::string> cases[] = {
      {"abcde", "error: 请输入服务 Key 或先在账户面板兑换后再配置客户端。"},
      {"  abcde \n", "error: 请输入服务 Key 或先在账户面板兑换后再配置客户端。"},
      {"abcdef", "error: 尚未登录账户。"},
      {" abcdef ", "error: 尚未登录账户。"},
      {"兑换", "error: 尚未登录账户。"},  // two characters, six bytes
  };
  for (const auto& [credential, expected] : cases) {
    SCOPED_TRACE(credential);
    EXPECT_EQ(shown(validate(credential)), expected);
  }
  // These calls are also signed out, yet they get the slug error rather than the sign-in error, so
  // the slug is checked before the session.
  for (const char* slug : {"Codex", "co_dex", " "}) {
    EXPECT_EQ(shown(validate("abcdef", slug)), "error: 项目标识只能包含小写字母、数字和连字符。");
  }
  EXPECT_TRUE(portal_.calls().empty());
}

TEST_F(CredentialValidationTest, BuildsTheProfileFromTheAccessAndTheCanonicalOrigin) {
  sign_in_as("tok-9");
  // The reply keeps its padded key, and its projectSlug and targetClient differ from the request,
  // to show that the profile takes all three from the reply as they are.
  portal_.reply_data(access_data({{"key", " sk-gw-1 "}, {"targetClient", "claude"}, {"projectSlug", "other"}}));
  // The padded slug is trimmed before it goes into the target path. The padded origin with a
  // trailing slash comes back as the bare production origin.
  EXPECT_EQ(shown(validate("the-credential", " codex ", " " + portal_.production_origin() + "/")),
            R"({"apiKey":" sk-gw-1 ","apiBase":"https://gw.test/v1","models":["gpt-5"],"model":"gpt-5",)"
            R"("status":"active","expiresAt":"2031-01-01","remainingCredits":null,"projectSlug":"other",)"
            R"("portalOrigin":")" + portal_.production_origin() + R"(","targetClient":"claude"})");
  const testing::PortalCall sent = only_call();
  EXPECT_EQ(sent.target, "/api/customer/codex/account/access");
  EXPECT_EQ(sent.authorization, "Bearer tok-9");
  // The credential itself never goes into the access request. Only the bearer token identifies the
  // caller.
  EXPECT_EQ(sent.body.find("the-credential"), std::string::npos);

  // The saved connection tells the test portal by its canonical origin.
  portal_.reply_data(access_data());
  // Padding and trailing slashes are dropped, and the loopback address on port 13700 is taken as
  // the test portal.
  const std::pair<std::string, std::string> origins[] = {
      {" " + portal_.test_origin() + "/ ", portal_.test_origin()},
      {"http://127.0.0.1:13700", portal_.test_origin()},
      {portal_.production_origin() + "//", portal_.production_origin()},
  };
  for (const auto& [given, canonical] : origins) {
    const auto profile = validate("the-credential", "codex", given);
    // ASSERT ends the loop before an error answer could be indexed.
    ASSERT_TRUE(profile) << given << ": " << profile.error();
    EXPECT_EQ((*profile)["portalOrigin"], canonical) << given;
  }
}

TEST_F(CredentialValidationTest, RefusesABlankKeyAndTargetsTheCoreCannotPlan) {
  sign_in_as();
  // A key of a single space counts as blank. Each targetClient the core cannot plan has its own
  // message.
  const std::pair<json::Value, std::string> cases[] = {
      {{{"key", " "}}, "当前账户没有可用的服务 Key，请先兑换通用权益。"},
      {{{"targetClient", "claude-code"}}, "这个项目还没有设置目标客户端，请先在工作台的项目管理中设置。"},
      {{{"targetClient", "qoder"}}, "Qoder 适配器尚未启用，请先在工作台选择已支持的目标客户端。"},
  };
  for (const auto& [more, expected] : cases) {
    portal_.reply_data(access_data(more));
    EXPECT_EQ(shown(validate("abcdef")), "error: " + expected);
  }
  // A 401 with UNAUTHENTICATED both answers with the expired-login text and signs the user out, as
  // the next check shows.
  portal_.reply(401, R"({"success":false,"code":"UNAUTHENTICATED"})");
  EXPECT_EQ(shown(validate("abcdef")), "error: 登录状态已失效，请重新登录。");
  EXPECT_FALSE(signed_in());
}

TEST_F(CredentialValidationTest, ResolveSendsOnlyRedemptionCodes) {
  // A lowercase sk- prefix, a code of five characters after trimming, and the empty string are all
  // refused as not being redemption codes.
  for (const char* code : {"sk-abcdef", "  abcde  ", ""}) {
    EXPECT_EQ(shown(resolve(code)), "error: 项目自动识别需要兑换码。");
  }
  // An origin that is neither the production nor the test portal is refused before any request is
  // made.
  EXPECT_EQ(shown(call("resolve_project", {{"credential", "CODE-123"}, {"portalOrigin", "https://nowhere.example"}})),
            "error: 兑换数据来源无效，请选择正式站或测试站。");
  EXPECT_TRUE(portal_.calls().empty());

  // The extra field is dropped from the answer, which keeps only projectSlug and targetClient.
  portal_.reply_data({{"projectSlug", "workbuddy"}, {"targetClient", "workbuddy"}, {"extra", 1}});
  // An uppercase SK- prefix is accepted, and the code is trimmed before it is sent.
  EXPECT_EQ(shown(resolve(" SK-abcdef\n")), R"({"projectSlug":"workbuddy","targetClient":"workbuddy"})");
  const testing::PortalCall sent = only_call();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/api/redemption/resolve");
  EXPECT_EQ(sent.origin, portal_.production_origin());
  EXPECT_EQ(sent.content_type, "application/json");
  EXPECT_EQ(sent.authorization, std::nullopt);
  EXPECT_EQ(sent.body, R"({"code":"SK-abcdef"})");
}

TEST_F(CredentialValidationTest, ResolutionRepliesAreJudgedByStatusSuccessAndData) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // Success true with well-formed data yields the data, and bad data has its own messages. Without
  // success, the reply's message is used, or else the status. Code and requestId are appended in
  // brackets, and an empty message yields an empty error. A body that is not one JSON object of
  // the expected shape, including trailing content or HTML, gets the unrecognized-content text
  // with its status.
  const Case cases[] = {
      {200, R"({"success":true,"data":{"projectSlug":"codex","targetClient":"codex"}})",
       R"({"projectSlug":"codex","targetClient":"codex"})"},
      {200, R"({"success":true,"data":null})", "error: 工作台响应缺少项目识别数据。"},
      {200, R"({"success":true,"data":{"projectSlug":" codex","targetClient":"codex"}})",
       "error: 工作台返回了无效项目标识。"},
      {200, R"({"success":true,"data":{"projectSlug":"","targetClient":"codex"}})", "error: 工作台返回了无效项目标识。"},
      {200, R"({"success":true,"data":{"projectSlug":"codex","targetClient":"claude"}})",
       "error: 工作台返回了暂不支持的目标客户端。"},
      {200, R"({"data":{"projectSlug":"codex","targetClient":"codex"},"message":"未通过"})", "error: 未通过"},
      {200, R"({"data":{"projectSlug":"codex","targetClient":"codex"}})", "error: 工作台返回 HTTP 200"},
      {500, R"({"success":false,"message":"坏了","code":"E1","requestId":"r-1"})",
       "error: 坏了（错误代码：E1）（请求 ID：r-1）"},
      {500, R"({"code":"E1"})", "error: 工作台返回 HTTP 500（错误代码：E1）"},
      {403, R"({"success":false,"message":""})", "error: "},
      {200, R"({"success":true,"data":{"projectSlug":"codex"}})", "error: 工作台返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":null})", "error: 工作台返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":true} {})", "error: 工作台返回了无法识别的内容（HTTP 200）。"},
      {502, "<html>bad gateway</html>", "error: 工作台返回了无法识别的内容（HTTP 502）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    portal_.reply(c.status, c.body);
    EXPECT_EQ(shown(resolve("CODE-123")), c.expected);
  }
}

TEST_F(CredentialValidationTest, ARedirectIsJudgedAsTheReply) {
  // Every other target succeeds. A client that followed Location would therefore end with success,
  // so the error answer and the single recorded call show that the 307 is judged as it stands.
  portal_.reply_with([](const httplib::Request& request, httplib::Response& response) {
    if (request.target != "/api/redemption/resolve") {
      response.status = 200;
      response.set_content(R"({"success":true,"data":{"projectSlug":"codex","targetClient":"codex"}})", "application/json");
      return;
    }
    response.status = 307;
    response.set_header("Location", "/elsewhere");
    response.set_content(R"({"success":false,"message":"已迁移"})", "application/json");
  });
  EXPECT_EQ(shown(resolve("CODE-123")), "error: 已迁移");
  EXPECT_EQ(portal_.calls().size(), 1u);
}

}  // namespace
}  // namespace tavo::workbench
