// The commands that act in the name of the stored customer session: billing preference,
// key link, service access and points recharge (the overview has its own tests).

#include "customer_account/portal_fixture.h"

namespace tavo::customer_account {
namespace {

// Access data with an extra member and no selection; the answer adds selection as null in front
// and drops extra.
const json::Value kAccessData = {{"key", "sk-gw"},          {"keyHint", "sk-…gw"},   {"model", "gpt-5"},
                                 {"gatewayUrl", "https://gw"}, {"expiresAt", "2031"}, {"projectSlug", "codex"},
                                 {"targetClient", "codex"},    {"extra", true}};
constexpr const char* kAccessAnswer =
    R"({"selection":null,"key":"sk-gw","keyHint":"sk-…gw","model":"gpt-5","gatewayUrl":"https://gw",)"
    R"("expiresAt":"2031","projectSlug":"codex","targetClient":"codex"})";
// addedPoints and balanceAfter are strings and replayed is a boolean; a later test shows a numeric
// addedPoints or a missing replayed is unreadable.
const json::Value kRechargeData = {{"codeHint", "AB**"}, {"addedPoints", "100"}, {"balanceAfter", "112.50"},
                                   {"replayed", false}};

// data is a reply the command reads successfully, used to confirm it still works once the failure
// replies are done.
struct SignedInCommand {
  std::string name;
  json::Value args;  // beside portalOrigin and projectSlug
  std::string target;
  json::Value data;  // a reply data the command accepts
};

// Both access commands post to the same access path, while query_customer_account posts to the
// session path.
const SignedInCommand kCommands[] = {
    {"set_customer_billing_preference", {{"usageMode", "auto"}, {"allowPointsFallback", false}},
     "/api/customer/codex/account/billing-preference", json::Value::object()},
    {"link_customer_account_key", {{"customerKey", "sk-1"}}, "/api/customer/codex/account/link",
     {{"keyHint", "sk-…1"}, {"alreadyLinked", false}}},
    {"query_customer_account_access", json::Value::object(), "/api/customer/codex/account/access", kAccessData},
    {"configure_customer_service_access", {{"selection", {{"plan", "p1"}}}}, "/api/customer/codex/account/access",
     kAccessData},
    {"recharge_customer_account_points", {{"code", "CODE-1"}}, "/api/customer/codex/account/recharge", kRechargeData},
    {"query_customer_account", json::Value::object(), "/api/customer/codex/account/session",
     {{"email", "e"},
      {"sessionExpiresAt", "s"},
      {"wallet", {{"balance", "1"}, {"reservedAmount", "0"}, {"totalAmount", "1"}}},
      {"totalRecharged", "1"},
      {"totalRevoked", "0"}}},
};

class SignedInCommandsTest : public testing::PortalTest {
 protected:
  // Starts from the usual portal arguments and then replaces the origin, so a valid command can be
  // aimed at a refused origin.
  commands::Answer run(const SignedInCommand& command, json::Value origin) {
    json::Value args = portal_args(command.args);
    args["portalOrigin"] = std::move(origin);
    return call(command.name, args);
  }
};

// The missing session is reported before the origin is checked, so even a refused origin yields
// the not-signed-in failure and no request.
TEST_F(SignedInCommandsTest, WithoutASessionNothingIsSentEvenToARefusedOrigin) {
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name);
    EXPECT_EQ(testing::shown(run(command, "https://nowhere.example")), "error: 尚未登录账户。");
  }
  EXPECT_TRUE(portal_.calls().empty());
}

// Only UNAUTHENTICATED and ACCOUNT_SESSION_INVALID, matched exactly, delete the session, whatever
// the message says. A rate limit, a lower-case code, no code or an unreadable body keep it. Every
// request carries the Bearer token and a JSON content type.
TEST_F(SignedInCommandsTest, SendTheSessionTokenAndDeleteTheSessionOnlyForTheInvalidSessionCodes) {
  struct Reply {
    int status;
    std::string body;
    std::string failure;
    bool deletes;
  };
  const Reply replies[] = {
      {401, R"({"success":false,"code":"UNAUTHENTICATED","message":" 请重新登录 "})", "请重新登录", true},
      {401, R"({"success":false,"code":"UNAUTHENTICATED","message":"  "})", "登录状态已失效，请重新登录。", true},
      {403, R"({"success":false,"code":"ACCOUNT_SESSION_INVALID"})", "登录状态已失效，请重新登录。", true},
      {429, R"({"success":false,"code":"RATE_LIMITED"})", "尝试次数过多，请稍后再试。", false},
      {401, R"({"success":false,"code":"unauthenticated"})", "账户操作未完成（HTTP 401）。", false},
      {401, R"({"success":false})", "账户操作未完成（HTTP 401）。", false},
      {401, "Unauthorized", "账户服务返回了无法识别的内容（HTTP 401）。", false},
  };
  for (const auto& command : kCommands) {
    for (const auto& reply : replies) {
      SCOPED_TRACE(command.name + " " + reply.body);
      // The session is written again on each pass because a deleting reply removed it in the
      // previous one.
      sign_in_as("tok-in");
      portal_.reply(reply.status, reply.body);
      EXPECT_EQ(testing::shown(run(command, portal_.production_origin())), "error: " + reply.failure);
      EXPECT_EQ(signed_in(), !reply.deletes);
      const auto sent = portal_.calls().back();
      EXPECT_EQ(sent.target, command.target);
      EXPECT_EQ(sent.authorization, "Bearer tok-in");
      EXPECT_EQ(sent.content_type, "application/json");
    }
    // After the failures, the accepted data must produce a success answer.
    portal_.reply_data(command.data);
    sign_in_as("tok-in");
    const auto answer = run(command, portal_.production_origin());
    EXPECT_TRUE(answer) << answer.error();
  }
}

// Each command's own arguments are checked before the session and the origin. usageMode must match
// exactly, a blank key or recharge code is refused, and allowPointsFallback must be a real
// boolean.
TEST_F(SignedInCommandsTest, OwnInputsAreTestedBeforeTheSession) {
  struct Case {
    std::string command;
    json::Value args;
    std::string failure;
  };
  const Case cases[] = {
      {"set_customer_billing_preference", {{"usageMode", "Auto"}, {"allowPointsFallback", true}}, "使用方式无效"},
      {"set_customer_billing_preference", {{"usageMode", " auto"}, {"allowPointsFallback", true}}, "使用方式无效"},
      {"set_customer_billing_preference", {{"usageMode", ""}, {"allowPointsFallback", true}}, "使用方式无效"},
      {"link_customer_account_key", {{"customerKey", " \t "}}, "本机还没有可绑定的服务密钥，请先兑换或配置客户端。"},
      {"recharge_customer_account_points", {{"code", "   "}}, "请输入积分充值码。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    json::Value args = c.args;
    args["portalOrigin"] = "https://nowhere.example";
    args["projectSlug"] = "codex";
    EXPECT_EQ(testing::shown(call(c.command, args)), "error: " + c.failure);
  }
  // A default json::Value is null, so the first pass leaves the key out and the second passes the
  // string "true"; both are argument errors.
  for (const json::Value& fallback : {json::Value(), json::Value("true")}) {
    json::Value args = portal_args({{"usageMode", "auto"}});
    if (!fallback.is_null()) args["allowPointsFallback"] = fallback;
    const auto refused = call("set_customer_billing_preference", args);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid args `allowPointsFallback`")) << refused.error();
  }
  EXPECT_TRUE(portal_.calls().empty());
}

// customerKey and code are trimmed of ASCII and ideographic spaces and newlines but keep inner
// spaces. The access query sends no body, while configure sends selection even when null, with
// nested keys ascending too.
TEST_F(SignedInCommandsTest, BodiesCarryTheArgumentsInAscendingKeyOrder) {
  sign_in_as();
  struct Case {
    std::string command;
    json::Value args;
    std::string body;
  };
  const Case cases[] = {
      {"set_customer_billing_preference", {{"usageMode", "points"}, {"allowPointsFallback", true}},
       R"({"allowPointsFallback":true,"usageMode":"points"})"},
      {"link_customer_account_key", {{"customerKey", "\u3000sk-1 2\n"}}, R"({"customerKey":"sk-1 2"})"},
      {"recharge_customer_account_points", {{"code", " CODE-1 "}}, R"({"code":"CODE-1"})"},
      {"query_customer_account_access", json::Value::object(), ""},
      {"configure_customer_service_access", {{"selection", nullptr}}, R"({"selection":null})"},
      {"configure_customer_service_access", {{"selection", {{"plan", "p1"}, {"n", {1, 2}}}}},
       R"({"selection":{"n":[1,2],"plan":"p1"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    (void)call(c.command, portal_args(c.args));
    EXPECT_EQ(portal_.calls().back().body, c.body);
  }
  // selection must be present, even though null is an accepted value.
  const auto missing = call("configure_customer_service_access", portal_args());
  EXPECT_TRUE(!missing && missing.error().starts_with("invalid args `selection`")) << testing::shown(missing);
}

// Each reply type requires members of exact JSON types and drops unknown ones. The answer lists
// members in a fixed order of its own, not ascending; for example keyHint comes before
// alreadyLinked.
TEST_F(SignedInCommandsTest, RepliesAreReadStrictlyAndAnsweredInTheirOwnKeyOrder) {
  sign_in_as();
  struct Case {
    std::string command;
    json::Value args;
    json::Value data;  // null: the reply has no data
    std::string outcome;
  };
  const std::string unreadable = "error: 账户服务返回了无法识别的内容（HTTP 200）。";
  // Each variant changes one thing in the base data: a selection object, a numeric expiry, a null
  // key, optional recharge members plus an extra, numeric points, or a missing replayed.
  json::Value with_selection = kAccessData;
  with_selection["selection"] = {{"plan", "p1"}};
  json::Value numeric_expiry = kAccessData;
  numeric_expiry["expiresAt"] = 2031;
  json::Value null_key = kAccessData;
  null_key["key"] = nullptr;
  json::Value full_recharge = kRechargeData;
  full_recharge.update({{"expiresAt", "2032"}, {"amount", "100"}, {"name", "Pack"}, {"kind", "points"}, {"z", 1}});
  json::Value numeric_points = kRechargeData;
  numeric_points["addedPoints"] = 100;
  json::Value unreplayed = kRechargeData;
  unreplayed.erase("replayed");

  const Case cases[] = {
      {"set_customer_billing_preference", {{"usageMode", "auto"}, {"allowPointsFallback", false}},
       json::Value::object(), "null"},
      {"set_customer_billing_preference", {{"usageMode", "auto"}, {"allowPointsFallback", false}}, nullptr,
       "error: 账户服务响应缺少数据。"},
      {"link_customer_account_key", {{"customerKey", "k"}}, {{"alreadyLinked", true}, {"keyHint", "k…"}, {"q", 0}},
       R"({"keyHint":"k…","alreadyLinked":true})"},
      {"link_customer_account_key", {{"customerKey", "k"}}, {{"keyHint", "k…"}}, unreadable},
      {"query_customer_account_access", json::Value::object(), kAccessData, kAccessAnswer},
      {"query_customer_account_access", json::Value::object(), with_selection,
       R"({"selection":{"plan":"p1"},"key":"sk-gw","keyHint":"sk-…gw","model":"gpt-5","gatewayUrl":"https://gw",)"
       R"("expiresAt":"2031","projectSlug":"codex","targetClient":"codex"})"},
      {"query_customer_account_access", json::Value::object(), numeric_expiry, unreadable},
      {"query_customer_account_access", json::Value::object(), null_key, unreadable},
      {"recharge_customer_account_points", {{"code", "C"}}, kRechargeData,
       R"({"codeHint":"AB**","addedPoints":"100","balanceAfter":"112.50","replayed":false})"},
      {"recharge_customer_account_points", {{"code", "C"}}, full_recharge,
       R"({"kind":"points","name":"Pack","amount":"100","expiresAt":"2032","codeHint":"AB**","addedPoints":"100",)"
       R"("balanceAfter":"112.50","replayed":false})"},
      {"recharge_customer_account_points", {{"code", "C"}}, numeric_points, unreadable},
      {"recharge_customer_account_points", {{"code", "C"}}, unreplayed, unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.data.dump());
    if (c.data.is_null()) {
      portal_.reply(200, R"({"success":true})");
    } else {
      portal_.reply_data(c.data);
    }
    EXPECT_EQ(testing::shown(call(c.command, portal_args(c.args))), c.outcome);
    // Neither a readable nor an unreadable success reply deletes the session.
    EXPECT_TRUE(signed_in());
  }
}

// After the invalid-session reply the session is gone, so the retry fails locally as not signed in
// and the portal sees only one request.
TEST_F(SignedInCommandsTest, AnInvalidSessionAfterARechargeMeansTheNextOneSendsNothing) {
  sign_in_as();
  portal_.reply(401, R"({"success":false,"code":"ACCOUNT_SESSION_INVALID"})");
  EXPECT_EQ(testing::shown(call("recharge_customer_account_points", portal_args({{"code", "C"}}))),
            "error: 登录状态已失效，请重新登录。");
  EXPECT_EQ(testing::shown(call("recharge_customer_account_points", portal_args({{"code", "C"}}))),
            "error: 尚未登录账户。");
  EXPECT_EQ(portal_.calls().size(), 1u);
}

}  // namespace
}  // namespace tavo::customer_account
