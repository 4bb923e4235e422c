/*
 * Checks request_customer_account and customer_account_failure against the MockPortal that
 * PortalTest sets up. Each test sets the portal's reply and sends an AccountRequest, built from
 * the production origin and the codex slug unless the case gives its own. It then compares the
 * returned JSON data or the CustomerAccountFailure, and inspects the PortalCall records the mock
 * captured. Together the cases fix how a reply envelope is judged and how origin, slug, token and
 * body shape the request. They also show that bad origins and slugs are refused without any
 * network call.
 */
#include "customer_account/portal_request.h"

#include "configuration/workbench_gateway.h"
#include "customer_account/customer_session.h"
#include "customer_account/portal_fixture.h"
#include "platform/json_fields.h"

namespace tavo::customer_account {
namespace {

// production_ can be read from portal_ here because portal_ belongs to the base class and is
// therefore constructed before this member.
class PortalRequestTest : public testing::PortalTest {
 protected:
  // Reads the data with json::read_any, so the cases here test the envelope rules alone; the typed
  // session reader in a later test shows what a stricter reader adds.
  AccountResult<json::Value> send(AccountRequest request) { return request_customer_account(request, json::read_any); }
  // Defaults to the session path with no token and no body; the portal then records no
  // Authorization header and an empty body.
  AccountRequest to_codex(std::string_view path = "session") const {
    return {.portal_origin = production_, .project_slug = "codex", .path = path};
  }
  const std::string production_ = portal_.production_origin();
};

// Failure text precedence: a message that still has characters after trimming wins, trimmed. Next
// comes a known code, matched exactly and case-sensitively. Otherwise the text is the generic one
// naming the HTTP status. The code is handed back unchanged in every case, even when it is not
// recognised.
TEST(CustomerAccountFailureTest, TheMessageWinsThenTheCodeThenTheStatus) {
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> message;
    long status;
    std::string text;
  };
  // The third case shows that trimming treats the ideographic space as blank, and " RATE_LIMITED"
  // shows that codes are not trimmed before matching.
  const Case cases[] = {
      {"UNAUTHENTICATED", "  会话已过期 \n", 401, "会话已过期"},
      {"UNAUTHENTICATED", std::nullopt, 401, "登录状态已失效，请重新登录。"},
      {"ACCOUNT_SESSION_INVALID", "\u3000", 403, "登录状态已失效，请重新登录。"},
      {"RATE_LIMITED", "   ", 429, "尝试次数过多，请稍后再试。"},
      {"unauthenticated", std::nullopt, 401, "账户操作未完成（HTTP 401）。"},
      {" RATE_LIMITED", std::nullopt, 429, "账户操作未完成（HTTP 429）。"},
      {std::nullopt, std::nullopt, 500, "账户操作未完成（HTTP 500）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(customer_account_failure(c.code, c.message, c.status), (CustomerAccountFailure{c.text, c.code}));
  }
}

// Data is answered only for a 2xx status with success exactly true and a non-null data member.
// Extra members and surrounding whitespace are tolerated. A 500 carrying success and data is still
// a failure.
TEST_F(PortalRequestTest, RepliesBecomeDataOrOneFailure) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> data;  // the compact data answered, else the failure below
    std::string failure;
    std::optional<std::string> code = std::nullopt;
  };
  // Order: readable successes, then readable failures whose text follows customer_account_failure,
  // then unreadable replies. Those are non-JSON, an empty body, a non-boolean or null success, a
  // duplicated key, content after the object, a non-string code and a top-level array. By
  // contrast, "code":null and "message":null are read as absent.
  const Case cases[] = {
      {201, R"({"success":true,"data":{"x":1},"extra":[1]})", R"({"x":1})", ""},
      {200, " \n{\"data\":\"v\",\"success\":true}\n ", R"("v")", ""},
      {200, "{}", std::nullopt, "账户操作未完成（HTTP 200）。"},
      {200, R"({"success":true,"data":null})", std::nullopt, "账户服务响应缺少数据。"},
      {200, R"({"success":true})", std::nullopt, "账户服务响应缺少数据。"},
      {401, R"({"success":false,"code":"UNAUTHENTICATED"})", std::nullopt, "登录状态已失效，请重新登录。",
       "UNAUTHENTICATED"},
      {429, R"({"code":"RATE_LIMITED","message":"  "})", std::nullopt, "尝试次数过多，请稍后再试。", "RATE_LIMITED"},
      {400, R"({"success":false,"code":"EMAIL_TAKEN","message":" 邮箱已注册 ","data":null})", std::nullopt, "邮箱已注册",
       "EMAIL_TAKEN"},
      {500, R"({"success":true,"data":{"x":1}})", std::nullopt, "账户操作未完成（HTTP 500）。"},
      {200, R"({"success":false,"data":{"x":1},"code":null,"message":null})", std::nullopt, "账户操作未完成（HTTP 200）。"},
      {502, "<html>Bad gateway</html>", std::nullopt, "账户服务返回了无法识别的内容（HTTP 502）。"},
      {204, "", std::nullopt, "账户服务返回了无法识别的内容（HTTP 204）。"},
      {200, R"({"success":"true","data":1})", std::nullopt, "账户服务返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":null,"data":1})", std::nullopt, "账户服务返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":true,"data":1,"data":2})", std::nullopt, "账户服务返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":true,"data":1} {})", std::nullopt, "账户服务返回了无法识别的内容（HTTP 200）。"},
      {401, R"({"success":false,"code":7})", std::nullopt, "账户服务返回了无法识别的内容（HTTP 401）。"},
      {200, R"([true,1])", std::nullopt, "账户服务返回了无法识别的内容（HTTP 200）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    portal_.reply(c.status, c.body);
    const auto answered = send(to_codex());
    if (c.data) {
      // The error message is streamed so that an unexpected failure shows its text in the test
      // output.
      ASSERT_TRUE(answered) << answered.error().message;
      // dump produces compact JSON, which is why the expected data strings carry no spaces.
      EXPECT_EQ(answered->dump(), *c.data);
    } else {
      ASSERT_FALSE(answered);
      EXPECT_EQ(answered.error(), (CustomerAccountFailure{c.failure, c.code}));
    }
  }
}

// With the typed session reader, data present even in a failure reply must parse as a session. An
// object holding only accountId does not, so the whole reply is unreadable and the UNAUTHENTICATED
// code is not returned.
TEST_F(PortalRequestTest, DataTheReplyTypeRefusesMakesTheReplyUnreadableWhateverSuccessSays) {
  portal_.reply(403, R"({"success":false,"code":"UNAUTHENTICATED","message":"no","data":{"accountId":"a"}})");
  const auto answered = request_customer_account(to_codex(), read_customer_account_session);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), (CustomerAccountFailure{"账户服务返回了无法识别的内容（HTTP 403）。", std::nullopt}));
}

// The origin is checked first, so in the first case the bad slug is never reported. The slug must
// then be non-blank and is refused with uppercase letters, an underscore, an inner space or a
// non-ASCII letter.
TEST_F(PortalRequestTest, OriginAndSlugAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string origin;
    std::string slug;
    std::string failure;
  };
  const Case cases[] = {
      {"https://portal.elsewhere.example", "Bad Slug", "兑换数据来源无效，请选择正式站或测试站。"},
      {production_, "", "项目标识无效，请重新配置客户端。"},
      {production_, " \t", "项目标识无效，请重新配置客户端。"},
      {production_, "Codex", "项目标识无效，请重新配置客户端。"},
      {production_, "co_dex", "项目标识无效，请重新配置客户端。"},
      {production_, "co dex", "项目标识无效，请重新配置客户端。"},
      {production_, "códex", "项目标识无效，请重新配置客户端。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.slug);
    const auto answered = send({.portal_origin = c.origin, .project_slug = c.slug, .path = "session"});
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), (CustomerAccountFailure{c.failure, std::nullopt}));
  }
  // Checked once after all cases: none of the refused requests reached the portal.
  EXPECT_TRUE(portal_.calls().empty());
}

// Before sending, the origin loses surrounding spaces and trailing slashes, and the slug is
// trimmed of ASCII spaces, the ideographic space and a newline. The target is
// /api/customer/<slug>/account/<path>.
TEST_F(PortalRequestTest, SendsOnePostWithTheCanonicalOriginAndTheCurrentSlug) {
  portal_.reply_data(json::Value::object());
  // " codex-8debbf98 " is sent as codex, so beyond trimming, this suffixed form is mapped to the
  // current slug.
  ASSERT_TRUE(send({.portal_origin = " " + production_ + "///", .project_slug = " codex-8debbf98 ", .path = "access"}));
  // The loopback origin constant is accepted as the test portal. The body keys are given out of
  // order to show that the sent body is serialised with ascending keys.
  ASSERT_TRUE(send({.portal_origin = std::string(configuration::workbench_gateway::kLoopbackOrigin),
                    .project_slug = "\u3000workbuddy\n",
                    .path = "auth/login",
                    .token = "tok 1",
                    .body = json::Value{{"z", 1}, {"a", "é"}}}));

  const auto calls = portal_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Without a token there is no Authorization header, and without a body the body is empty, yet
  // the content type is still JSON.
  EXPECT_EQ(calls[0].target, "/api/customer/codex/account/access");
  EXPECT_EQ(calls[0].origin, production_);
  EXPECT_EQ(calls[0].content_type, "application/json");
  EXPECT_EQ(calls[0].authorization, std::nullopt);
  EXPECT_EQ(calls[0].body, "");

  // The loopback origin stands for the test portal: the request goes there and names it.
  EXPECT_EQ(calls[1].target, "/api/customer/workbuddy/account/auth/login");
  EXPECT_EQ(calls[1].host, "localhost:" + std::to_string(portal_.port()));
  EXPECT_EQ(calls[1].origin, portal_.test_origin());
  // The token is placed after the Bearer prefix exactly as given, inner space included.
  EXPECT_EQ(calls[1].authorization, "Bearer tok 1");
  // Keys ascend, and the non-ASCII character is written as is, not escaped.
  EXPECT_EQ(calls[1].body, R"({"a":"é","z":1})");
}

// The unreachable origin must also be put into the settings of a scoped copy of the context;
// otherwise it would be refused as an unknown origin before any connection was tried.
TEST_F(PortalRequestTest, AnUnreachablePortalIsAConnectionFailureAndTriedOnce) {
  Context unreachable = context();
  unreachable.settings.portal_production_origin = "https://127.0.0.1:1";
  ScopedContext scoped(unreachable);
  const auto answered = send({.portal_origin = "https://127.0.0.1:1", .project_slug = "codex", .path = "session"});
  ASSERT_FALSE(answered);
  // Only the prefix is fixed; the rest comes from the connection error, so the full message is
  // streamed on failure.
  EXPECT_TRUE(answered.error().message.starts_with("连接账户服务失败：")) << answered.error().message;
  EXPECT_EQ(answered.error().code, std::nullopt);
}

// The portal answers with a 307 pointing at a plain-HTTP mock that would itself reply with
// success. The request must end as a connection failure instead of returning that server's data.
TEST_F(PortalRequestTest, ARedirectToPlainHttpIsNotFollowed) {
  testing::MockServer plain(testing::MockServer::Scheme::Http);
  plain.server().Post(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"success":true,"data":1})", "application/json");
  });
  plain.start();
  // plain is captured by reference; it lives until the end of the test, past the single request
  // made.
  portal_.reply_with([&plain](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", plain.origin() + "/steal");
  });
  const auto answered = send({.portal_origin = production_,
                              .project_slug = "codex",
                              .path = "auth/login",
                              .token = "tok",
                              .body = json::Value{{"password", "pw"}}});
  ASSERT_FALSE(answered);
  EXPECT_TRUE(answered.error().message.starts_with("连接账户服务失败：")) << answered.error().message;
}

}  // namespace
}  // namespace tavo::customer_account
