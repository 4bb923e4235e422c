// The account overview with its wallet pages, and the account summary built on it.

#include "customer_account/billing_context_file.h"
#include "customer_account/portal_fixture.h"

namespace tavo::customer_account {
namespace {

// The answer keeps the three amounts with their keys sorted and drops the member "w".
const json::Value kWallet = {{"totalAmount", "12.50"}, {"reservedAmount", "0"}, {"balance", "12.50"}, {"w", 1}};

json::Value overview_data() {
  // Base overview reply. The answer drops "unknown", and walletEntries, recharges and
  // walletNextCursor are missing so that the defaults show.
  return {{"email", "a@example.com"},
          {"sessionExpiresAt", "2031-01-01"},
          {"wallet", kWallet},
          {"totalRecharged", "20"},
          {"totalRevoked", "7.5"},
          {"unknown", "dropped"}};
}

// Access reply used by query_account, which takes model, keyHint and expiresAt from it.
const json::Value kAccessData = {{"key", "sk-gw"},          {"keyHint", "sk-…gw"},        {"model", "gpt-5"},
                                 {"gatewayUrl", "https://gw"}, {"expiresAt", "2031-06-01"}, {"projectSlug", "codex"},
                                 {"targetClient", "codex"},    {"selection", {{"s", 1}}}};

class AccountOverviewTest : public testing::PortalTest {
 protected:
  // Calls query_customer_account with portalOrigin and projectSlug added by portal_args.
  commands::Answer overview(json::Value more = json::Value::object()) {
    return call("query_customer_account", portal_args(more));
  }
};

TEST_F(AccountOverviewTest, AnswersTheOverviewInItsKeyOrderWithDefaultsForMissingMembers) {
  sign_in_as();
  struct Case {
    const char* label;
    json::Value extra;
    std::string head;  // the answer's beginning (before "email")
    std::string tail;  // after "totalRevoked"
  };
  // A missing or null walletEntries is left out of the answer, while recharges defaults to [] and
  // walletNextCursor to null. A null billing is left out; an empty or filled billing is kept
  // first, with sorted keys (limits before plan). Recharge entries are re-keyed as entryId, kind,
  // deltaAmount, balanceAfter, codeHint, createdAt and lose "extra". Wallet entries follow id,
  // kind, deltaAmount, balanceAfter, createdAt.
  const Case cases[] = {
      {"minimal", json::Value::object(), "{", R"("recharges":[],"walletNextCursor":null})"},
      {"null members", {{"billing", nullptr}, {"walletEntries", nullptr}, {"walletNextCursor", nullptr}}, "{",
       R"("recharges":[],"walletNextCursor":null})"},
      {"everything",
       {{"billing", {{"plan", "pro"}, {"limits", {3, "x"}}}},
        {"walletNextCursor", "0123456789abcdef0123456789ABCDEF-123"},
        {"walletEntries",
         {{{"createdAt", "t2"}, {"balanceAfter", "12.50"}, {"deltaAmount", "-1"}, {"kind", "use"}, {"id", "w1"}}}},
        {"recharges",
         {{{"codeHint", "AB**"}, {"createdAt", "t1"}, {"balanceAfter", "13.50"}, {"deltaAmount", "20"},
           {"kind", "code"}, {"entryId", "r1"}, {"extra", 0}}}}},
       R"({"billing":{"limits":[3,"x"],"plan":"pro"},)",
       R"("recharges":[{"entryId":"r1","kind":"code","deltaAmount":"20","balanceAfter":"13.50","codeHint":"AB**",)"
       R"("createdAt":"t1"}],"walletEntries":[{"id":"w1","kind":"use","deltaAmount":"-1","balanceAfter":"12.50",)"
       R"("createdAt":"t2"}],"walletNextCursor":"0123456789abcdef0123456789ABCDEF-123"})"},
      {"empty billing", {{"billing", json::Value::object()}}, R"({"billing":{},)",
       R"("recharges":[],"walletNextCursor":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json::Value data = overview_data();
    // update overlays the case's members, so a null here replaces nothing missing but is sent to
    // the command as null.
    data.update(c.extra);
    portal_.reply_data(data);
    EXPECT_EQ(testing::shown(overview()),
              c.head +
                  R"("email":"a@example.com","sessionExpiresAt":"2031-01-01","wallet":{"balance":"12.50",)"
                  R"("reservedAmount":"0","totalAmount":"12.50"},"totalRecharged":"20","totalRevoked":"7.5",)" +
                  c.tail);
  }
  // With projectSlug "codex" the overview goes to the session path with an empty body and no query
  // string.
  EXPECT_EQ(portal_.calls().back().target, "/api/customer/codex/account/session");
  EXPECT_EQ(portal_.calls().back().body, "");
}

TEST_F(AccountOverviewTest, AnIncompleteOrMistypedOverviewIsUnreadableAndKeepsTheSession) {
  sign_in_as();
  json::Value numeric_balance = overview_data();
  numeric_balance["wallet"]["balance"] = 12.5;
  json::Value null_recharges = overview_data();
  null_recharges["recharges"] = nullptr;
  json::Value short_entry = overview_data();
  short_entry["walletEntries"] = {{{"id", "w1"}}};
  json::Value no_revoked = overview_data();
  no_revoked.erase("totalRevoked");
  // Each reply breaks one rule: a numeric balance, null recharges (unlike null walletEntries), a
  // wallet entry with only an id, or a missing totalRevoked. All get the unreadable-content text
  // with the HTTP status.
  for (const auto& data : {numeric_balance, null_recharges, short_entry, no_revoked}) {
    SCOPED_TRACE(data.dump());
    portal_.reply_data(data);
    EXPECT_EQ(testing::shown(overview()), "error: 账户服务返回了无法识别的内容（HTTP 200）。");
  }
  // A 401 whose code is UNAUTHENTICATED is still only unreadable and leaves the session file
  // alone, unlike ACCOUNT_SESSION_INVALID in the summary test below.
  portal_.reply(401, R"({"success":false,"code":"UNAUTHENTICATED","data":{}})");
  EXPECT_EQ(testing::shown(overview()), "error: 账户服务返回了无法识别的内容（HTTP 401）。");
  EXPECT_TRUE(signed_in());
}

TEST_F(AccountOverviewTest, TheWalletCursorIsCheckedAfterTheSessionAndSentUnchanged) {
  // The sign-in check comes first, so even an empty cursor gets the not-signed-in text.
  EXPECT_EQ(testing::shown(overview({{"walletCursor", ""}})), "error: 尚未登录账户。");
  sign_in_as();
  portal_.reply_data(overview_data());
  // Accepted cursors are exactly 36 characters of hex digits in either case or hyphens, and they
  // are appended to the query unchanged.
  const std::string accepted[] = {"0123456789abcdefABCDEF-0123456789abc", std::string(36, '-')};
  for (const auto& cursor : accepted) {
    SCOPED_TRACE(cursor);
    ASSERT_TRUE(overview({{"walletCursor", cursor}}));
    EXPECT_EQ(portal_.calls().back().target, "/api/customer/codex/account/session?walletCursor=" + cursor);
  }
  const auto sent = portal_.calls().size();
  // Refused: empty, 35 or 37 characters, a leading space, a non-hex "g", and 34 letters plus "é",
  // which is 36 bytes in UTF-8 but not hex.
  const std::string refused[] = {"",
                                 std::string(35, 'a'),
                                 std::string(37, 'a'),
                                 " " + std::string(35, 'a'),
                                 std::string(35, 'a') + "g",
                                 std::string(34, 'a') + "é"};
  for (const auto& cursor : refused) {
    SCOPED_TRACE(cursor);
    EXPECT_EQ(testing::shown(overview({{"walletCursor", cursor}})), "error: 钱包分页参数无效，请刷新后重试。");
  }
  // A refused cursor sends no request.
  EXPECT_EQ(portal_.calls().size(), sent);
  // A null cursor counts as no cursor and adds no query string.
  ASSERT_TRUE(overview({{"walletCursor", nullptr}}));
  EXPECT_EQ(portal_.calls().back().target, "/api/customer/codex/account/session");
}

class AccountSummaryTest : public testing::PortalTest {
 protected:
  void save_context() {
    ASSERT_TRUE(save_billing_context({"codex", portal_.production_origin(), ClientKind::Codex}));
  }
  // Answers the access and the overview requests each as the test says.
  void reply(std::function<void(httplib::Response&)> access, std::function<void(httplib::Response&)> session) {
    portal_.reply_with([access, session](const httplib::Request& request, httplib::Response& response) {
      (request.path.ends_with("/access") ? access : session)(response);
    });
  }
  // Answers 200 with the success envelope around value.
  static std::function<void(httplib::Response&)> data(const json::Value& value) {
    return [value](httplib::Response& response) {
      response.set_content(json::Value{{"success", true}, {"data", value}}.dump(), "application/json");
    };
  }
  static std::function<void(httplib::Response&)> refusal(int status, const std::string& body) {
    return [status, body](httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    };
  }
};

// availableCredits and reservedCredits come from the wallet's balance and reservedAmount.
// validUntil, model and keyHint come from the access reply, and the list members are empty.
TEST_F(AccountSummaryTest, CombinesTheAccessAndTheWallet) {
  save_context();
  sign_in_as();
  reply(data(kAccessData), data(overview_data()));
  EXPECT_EQ(testing::shown(call("query_account")),
            R"({"targetClient":"codex","availableCredits":"12.50","reservedCredits":"0","status":"active",)"
            R"("validUntil":"2031-06-01","model":"gpt-5","keyHint":"sk-…gw","packages":[],"usageHistory":[],)"
            R"("rechargeHistory":[],"pricingRules":[],"clientProductLinks":[]})");
  const auto calls = portal_.calls();
  // Access is asked first, with an empty body, then the session overview.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, "/api/customer/codex/account/access");
  EXPECT_EQ(calls[0].body, "");
  EXPECT_EQ(calls[1].target, "/api/customer/codex/account/session");
}

// Steps run in order: a saved billing context, a session, access, then the overview. The first
// missing or failing step gives the answer.
TEST_F(AccountSummaryTest, AnswersTheFirstFailureAndRunsNoLaterStep) {
  EXPECT_EQ(testing::shown(call("query_account")), "error: 尚未保存计费账户，请先完成一次客户端配置。");
  save_context();
  EXPECT_EQ(testing::shown(call("query_account")), "error: 尚未登录账户。");
  // Neither early refusal reaches the portal.
  EXPECT_TRUE(portal_.calls().empty());

  sign_in_as();
  reply(refusal(401, R"({"success":false,"code":"ACCOUNT_SESSION_INVALID","message":"会话失效"})"),
        data(overview_data()));
  // An ACCOUNT_SESSION_INVALID refusal shows its message and signs out. The overview is never
  // requested, so only one call is recorded.
  EXPECT_EQ(testing::shown(call("query_account")), "error: 会话失效");
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(portal_.calls().size(), 1u);

  sign_in_as();
  reply(data(kAccessData), refusal(500, R"({"success":false,"message":"钱包维护中"})"));
  EXPECT_EQ(testing::shown(call("query_account")), "error: 钱包维护中");
  EXPECT_TRUE(signed_in());
  // The 500 on the overview shows its message but keeps the session. The count is the earlier call
  // plus access and overview.
  EXPECT_EQ(portal_.calls().size(), 3u);
}

}  // namespace
}  // namespace tavo::customer_account
