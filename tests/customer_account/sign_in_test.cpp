// Sign-in, sign-out, the stored session, e-mail codes, registration and password reset,
// through the real command table against a mock portal.

#include "customer_account/portal_fixture.h"
#include "fakes/invoke_runner.h"

namespace tavo::customer_account {
namespace {

// Portal data for a sign-in reply; the extra x member shows that unknown members are dropped from
// the answer.
const json::Value kSessionData = {
    {"token", "tok-new"}, {"email", "New@Example.com"}, {"accountId", "acc-9"}, {"expiresAt", "2031-01-01"}, {"x", 1}};
// The answer expected from kSessionData: accountId, email, token and expiresAt in that order, with
// x left out and the e-mail's letter case kept.
constexpr const char* kSessionAnswer =
    R"({"accountId":"acc-9","email":"New@Example.com","token":"tok-new","expiresAt":"2031-01-01"})";

// Adds nothing to PortalTest; gtest builds a new fixture, and so a new temporary HOME and mock
// portal, for each test.
class SignInTest : public testing::PortalTest {};

// The e-mail is trimmed of ASCII and ideographic spaces while the password keeps its spaces. The
// session file is written with mode 0600, and read_customer_session then returns the same answer
// as the sign-in.
TEST_F(SignInTest, SignInSendsTheTrimmedEmailAndTheExactPasswordAndStoresTheSession) {
  portal_.reply_data(kSessionData);
  const auto answer =
      call("login_customer_account", portal_args({{"email", " New@Example.com\u3000"}, {"password", " pw "}}));
  EXPECT_EQ(testing::shown(answer), kSessionAnswer);

  const auto sent = only_call();
  EXPECT_EQ(sent.target, "/api/customer/codex/account/auth/login");
  EXPECT_EQ(sent.authorization, std::nullopt);
  // Body keys ascend, so email comes before password.
  EXPECT_EQ(sent.body, R"({"email":"New@Example.com","password":" pw "})");
  EXPECT_EQ(testing::file_mode(session_file()), 0600u);
  EXPECT_EQ(testing::shown(call("read_customer_session")), kSessionAnswer);
}

// Three sign-in failures after the portal is reached: data without a token, no data, and an
// invalid-session code. None of them replaces or deletes the stored session, whereas the signed-in
// commands delete it on that code.
TEST_F(SignInTest, AFailedSignInLeavesTheStoredSessionAlone) {
  sign_in_as("tok-old");
  struct Case {
    int status;
    std::string body;
    std::string failure;
  };
  const Case cases[] = {
      {200, R"({"success":true,"data":{"accountId":"a","email":"e","expiresAt":"x"}})",
       "账户服务返回了无法识别的内容（HTTP 200）。"},
      {200, R"({"success":true})", "账户服务响应缺少数据。"},
      {401, R"({"success":false,"code":"ACCOUNT_SESSION_INVALID"})", "登录状态已失效，请重新登录。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    portal_.reply(c.status, c.body);
    const auto answer = call("login_customer_account", portal_args({{"email", "a@example.com"}, {"password", "pw"}}));
    EXPECT_EQ(testing::shown(answer), "error: " + c.failure);
    const auto stored = load_customer_session();
    // Both the outer result and the inner value are checked before the token is read.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->token, "tok-old");
  }
}

// The e-mail is checked before the origin and slug, so a blank e-mail is reported even alongside a
// refused origin and a bad slug. A missing password is an argument error naming the key, not a
// shown account failure.
TEST_F(SignInTest, AnEmptyEmailIsRefusedBeforeTheOriginAndNothingIsSent) {
  const auto answer = call("login_customer_account", {{"portalOrigin", "https://nowhere.example"},
                                                      {"projectSlug", "Bad"},
                                                      {"email", "  "},
                                                      {"password", "pw"}});
  EXPECT_EQ(testing::shown(answer), "error: 请输入邮箱。");
  const auto missing = call("login_customer_account", portal_args({{"email", "a@example.com"}}));
  EXPECT_FALSE(missing);
  EXPECT_TRUE(missing.error().contains("password")) << missing.error();
  EXPECT_TRUE(portal_.calls().empty());
}

// Sign-out answers null and leaves no session file in each case. With no session, nothing is sent.
// With a session, the logout POST goes out with its token and the mock's default 500 reply is
// ignored. A refused origin sends nothing but still signs out.
TEST_F(SignInTest, SignOutDeletesTheSessionFirstAndIgnoresThePortal) {
  struct Case {
    const char* label;
    bool stored;
    std::string origin;
    std::size_t requests;
  };
  const std::string production = portal_.production_origin();
  const Case cases[] = {
      {"signed out: nothing is sent", false, production, 0},
      {"the portal fails", true, production, 1},
      {"a refused origin", true, "https://nowhere.example", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Counts are taken relative to before because the mock keeps every call across cases.
    const auto before = portal_.calls().size();
    if (c.stored) sign_in_as("tok-out");
    const auto answer = call("logout_customer_account", {{"portalOrigin", c.origin}, {"projectSlug", "codex"}});
    EXPECT_EQ(testing::shown(answer), "null");
    EXPECT_FALSE(signed_in());
    const auto calls = portal_.calls();
    ASSERT_EQ(calls.size() - before, c.requests);
    if (c.requests == 1) {
      EXPECT_EQ(calls.back().target, "/api/customer/codex/account/auth/logout");
      EXPECT_EQ(calls.back().authorization, "Bearer tok-out");
      EXPECT_EQ(calls.back().body, "");
    }
  }
}

// A session whose token is only spaces counts as no session: reading it answers null and the file
// is removed.
TEST_F(SignInTest, ReadingABlankTokenSessionAnswersNullAndDeletesIt) {
  sign_in_as("   ");
  EXPECT_EQ(testing::shown(call("read_customer_session")), "null");
  EXPECT_FALSE(signed_in());
}

// The purpose defaults to register when the key is absent or null. Otherwise it must be exactly
// register or reset, with no case folding or trimming. A blank e-mail is refused before both
// purpose and origin.
TEST_F(SignInTest, EmailCodeChoosesItsPurposeExactly) {
  portal_.reply_data({{"email", "a@example.com"}, {"expiresAt", "soon"}, {"resendAfterSeconds", 60}, {"y", 2}});
  struct Case {
    json::Value purpose;  // null: the key is left out
    std::string outcome;  // the body sent, or the error
  };
  const Case cases[] = {
      {nullptr, R"({"email":"A@example.com","purpose":"register"})"},
      {"reset", R"({"email":"A@example.com","purpose":"reset"})"},
      {"Reset", "error: 验证码用途无效。"},
      {" reset", "error: 验证码用途无效。"},
      {"", "error: 验证码用途无效。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    json::Value args = portal_args({{"email", " A@example.com "}});
    // A null purpose in the table means the key is left out; an explicit null is tried separately
    // below.
    if (!c.purpose.is_null()) args["purpose"] = c.purpose;
    const auto before = portal_.calls().size();
    const auto answer = call("request_customer_email_code", args);
    if (c.outcome.starts_with("error: ")) {
      EXPECT_EQ(testing::shown(answer), c.outcome);
      EXPECT_EQ(portal_.calls().size(), before);
      continue;
    }
    // The answer is the reply data with y dropped, while the sent e-mail kept its capital letter.
    EXPECT_EQ(testing::shown(answer), R"({"email":"a@example.com","expiresAt":"soon","resendAfterSeconds":60})");
    EXPECT_EQ(portal_.calls().back().target, "/api/customer/codex/account/auth/email-code");
    EXPECT_EQ(portal_.calls().back().body, c.outcome);
  }
  // A non-blank e-mail without an @ is still sent.
  const auto null_purpose = call("request_customer_email_code", portal_args({{"email", "b"}, {"purpose", nullptr}}));
  EXPECT_TRUE(null_purpose) << null_purpose.error();
  EXPECT_EQ(body_of(portal_.calls().back())["purpose"], "register");
  EXPECT_EQ(testing::shown(call("request_customer_email_code", {{"portalOrigin", "x"},
                                                                {"projectSlug", "codex"},
                                                                {"email", " "},
                                                                {"purpose", "wrong"}})),
            "error: 请输入邮箱。");
}

// Each data object lacks or mistypes one member: resendAfterSeconds missing, fractional, or 2^63
// (one past the signed 64-bit maximum), or email null. Each of these makes the whole reply
// unreadable.
TEST_F(SignInTest, EmailCodeResultsWithAWrongMemberAreUnreadable) {
  const json::Value bad_results[] = {
      {{"email", "a"}, {"expiresAt", "soon"}},
      {{"email", "a"}, {"expiresAt", "soon"}, {"resendAfterSeconds", 1.5}},
      {{"email", "a"}, {"expiresAt", "soon"}, {"resendAfterSeconds", 9223372036854775808u}},
      {{"email", nullptr}, {"expiresAt", "soon"}, {"resendAfterSeconds", 1}},
  };
  for (const auto& data : bad_results) {
    SCOPED_TRACE(data.dump());
    portal_.reply_data(data);
    EXPECT_EQ(testing::shown(call("request_customer_email_code", portal_args({{"email", "a"}}))),
              "error: 账户服务返回了无法识别的内容（HTTP 200）。");
  }
}

// Registration and reset trim e-mail and code but not the password, and send no Authorization
// header. They also accept an empty password, refuse a blank code before the origin is checked,
// and never touch the stored session.
TEST_F(SignInTest, RegistrationAndResetSendTrimmedEmailAndCodeAndTheExactPassword) {
  sign_in_as("tok-kept");
  struct Case {
    std::string command;
    json::Value data;
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {"register_customer_account", {{"accountId", "acc-2"}, {"email", "n@example.com"}, {"z", 0}}, "auth/register",
       R"({"accountId":"acc-2","email":"n@example.com"})"},
      {"reset_customer_account_password", {{"email", "n@example.com"}}, "auth/reset-password",
       R"({"email":"n@example.com"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    portal_.reply_data(c.data);
    const auto answer = call(c.command, portal_args({{"email", " n@example.com"}, {"code", " 123456 "}, {"password", " p "}}));
    EXPECT_EQ(testing::shown(answer), c.answer);
    EXPECT_EQ(portal_.calls().back().target, "/api/customer/codex/account/" + c.path);
    // Keys ascend: code, email, password.
    EXPECT_EQ(portal_.calls().back().body, R"({"code":"123456","email":"n@example.com","password":" p "})");
    EXPECT_EQ(portal_.calls().back().authorization, std::nullopt);

    // An empty password is not refused and is sent as an empty string.
    const auto empty_password = call(c.command, portal_args({{"email", "n"}, {"code", "1"}, {"password", ""}}));
    EXPECT_TRUE(empty_password) << empty_password.error();
    EXPECT_EQ(body_of(portal_.calls().back())["password"], "");

    const auto before = portal_.calls().size();
    EXPECT_EQ(testing::shown(call(c.command, {{"portalOrigin", "bad"},
                                               {"projectSlug", "codex"},
                                               {"email", "n"},
                                               {"code", " "},
                                               {"password", "p"}})),
              "error: 请填写邮箱和验证码。");
    // The blank-code refusal comes before the bad origin would be refused, so nothing is sent.
    EXPECT_EQ(portal_.calls().size(), before);
  }
  const auto stored = load_customer_session();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token, "tok-kept");
}

// Runs the commands through testing::run_invoke with a home and a settings file, then checks the
// exit code, the ok envelopes, the logout's token and stderr. The token from the sign-in must
// never appear in stderr, and the session must be gone afterwards.
TEST_F(SignInTest, SignInAndOutThroughTheRunnerNeverLogTheToken) {
  // Login gets the session data and every other path gets empty data, so one handler serves all
  // four commands.
  portal_.reply_with([](const httplib::Request& request, httplib::Response& response) {
    const json::Value data = request.path.ends_with("/auth/login") ? kSessionData : json::Value::object();
    response.set_content(json::Value{{"success", true}, {"data", data}}.dump(), "application/json");
  });
  const auto settings = home_.path() / "settings.json";
  // The runner is given this file through --settings, so it must name both mock origins and trust
  // the mock's certificate through extra_ca_file.
  testing::write_text(settings, json::Value{{"portal_production_origin", portal_.production_origin()},
                                            {"portal_test_origin", portal_.test_origin()},
                                            {"extra_ca_file", testing::test_certificate().cert_file.string()}}
                                    .dump());
  const auto ran = testing::run_invoke(
      {testing::command("login_customer_account", portal_args({{"email", "a@example.com"}, {"password", "pw"}})),
       testing::command("read_customer_session"), testing::command("logout_customer_account", portal_args()),
       testing::command("read_customer_session")},
      {.home = home_.path(), .args = {"--settings", settings.string()}});
  ASSERT_EQ(ran.exit_code, 0) << ran.stderr_text;
  const json::Value session = json::Value::parse(kSessionAnswer);
  EXPECT_EQ(ran.answers(), (std::vector<json::Value>{{{"ok", session}}, {{"ok", session}}, {{"ok", nullptr}},
                                                    {{"ok", nullptr}}}));
  // The last request was the logout, authorised with the token returned by the sign-in.
  EXPECT_EQ(portal_.calls().back().authorization, "Bearer tok-new");
  EXPECT_FALSE(ran.stderr_text.contains("tok-new")) << ran.stderr_text;
  EXPECT_FALSE(signed_in());
}

}  // namespace
}  // namespace tavo::customer_account
