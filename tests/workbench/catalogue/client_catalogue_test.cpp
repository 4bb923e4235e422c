/*
 * Tests four catalogue query commands against the portal fixture. One shared table drives the
 * checks common to all four: an origin outside the portals is refused before anything is sent, the
 * loopback origin is rewritten to the test portal, and each command has its own text for an HTTP
 * 500 and for a body that breaks off. The remaining tests cover how each command checks its reply
 * and reshapes what it answers: trimming the ticker, range-checking the reward, filtering support
 * groups and filtering client entries.
 */
#include "workbench/catalogue/client_catalogue.h"

#include <gmock/gmock.h>

#include "configuration/workbench_gateway.h"
#include "customer_account/portal_fixture.h"

namespace tavo::workbench::catalogue {
namespace {

using testing::shown;

// status_text is compared exactly after "error: ". broken_body is matched only as a prefix,
// because the failure detail follows it. For the registration reward both texts are the same.
struct CatalogueCommand {
  std::string name;
  std::string target;
  std::string status_text;   // for HTTP 500
  std::string broken_body;   // when the body of an HTTP 500 breaks
};

const CatalogueCommand kCommands[] = {
    {"query_client_ticker", "/api/client/ticker", "提示服务返回 HTTP 500", "读取提示响应失败："},
    {"query_registration_reward", "/api/client/registration-reward", "注册奖励服务返回 HTTP 500",
     "注册奖励服务返回 HTTP 500"},
    {"query_client_support", "/api/client/support", "客服群服务返回 HTTP 500", "读取客服群响应失败："},
    {"query_client_entries", "/api/client/entries", "入口配置服务返回 HTTP 500", "读取入口配置失败："},
};

class ClientCatalogueTest : public testing::PortalTest {
 protected:
  // The one-argument overload always queries the production origin.
  commands::Answer query(const std::string& name, const std::string& origin) {
    return call(name, {{"portalOrigin", origin}});
  }
  commands::Answer query(const std::string& name) { return query(name, portal_.production_origin()); }
  // Sets a 200 reply carrying `reply`, then returns the rendered answer or error text.
  std::string answer_to(const std::string& name, const json::Value& reply) {
    portal_.reply(200, reply.dump());
    return shown(query(name));
  }
};

TEST_F(ClientCatalogueTest, EachCommandRefusesAnOriginOutsideThePortalsAndSendsNothing) {
  for (const auto& command : kCommands) {
    // The origin is checked before any request, so after all four refusals the portal has seen no
    // call.
    EXPECT_EQ(shown(query(command.name, "https://nowhere.example")), "error: 兑换数据来源无效，请选择正式站或测试站。");
  }
  EXPECT_TRUE(portal_.calls().empty());
}

TEST_F(ClientCatalogueTest, EachCommandGetsItsAddressOnTheCanonicalOrigin) {
  // One reply serves all four commands, because only the requests are checked here.
  portal_.reply(200, R"({"points":1})");
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name);
    // The loopback origin is sent onward as the test portal's origin, as an anonymous GET.
    query(command.name, std::string(configuration::workbench_gateway::kLoopbackOrigin));
    const testing::PortalCall sent = portal_.calls().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, command.target);
    EXPECT_EQ(sent.origin, portal_.test_origin());
    EXPECT_EQ(sent.authorization, std::nullopt);
  }
}

TEST_F(ClientCatalogueTest, StatusFailuresAndBrokenBodiesUseEachCommandsTexts) {
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name);
    // The HTML body is never judged: a 500 fails on its status text alone.
    portal_.reply(500, "<html>down</html>");
    EXPECT_EQ(shown(query(command.name)), "error: " + command.status_text);

    // Only the registration reward judges the status before it reads the body.
    portal_.reply_cut_short(500, "<html>");
    // For three commands the prefix is a read-failure text. For the reward it is its status text,
    // since that command checks the status before reading the body.
    EXPECT_THAT(shown(query(command.name)), ::testing::StartsWith("error: " + command.broken_body));
  }
}

TEST_F(ClientCatalogueTest, RegistrationRewardBodyThatBreaksAfterSuccessIsUnreadable) {
  // On a 200, a cut-off reward body is reported as unrecognised content rather than as a read
  // failure.
  portal_.reply_cut_short(200, R"({"po)");
  EXPECT_EQ(shown(query("query_registration_reward")), "error: 注册奖励服务返回了无法识别的内容。");
}

TEST_F(ClientCatalogueTest, TickerIsTrimmed) {
  // Trimming removes ASCII whitespace and the ideographic space U+3000. A missing text becomes an
  // empty string, while a null text is an error. Answers are JSON strings, hence the quotes.
  EXPECT_EQ(answer_to("query_client_ticker", {{"text", " \n 新品上架 \u3000"}}), R"("新品上架")");
  EXPECT_EQ(answer_to("query_client_ticker", json::Value::object()), R"("")");
  EXPECT_EQ(answer_to("query_client_ticker", {{"text", nullptr}}), "error: 提示服务返回了无法识别的内容。");
}

TEST_F(ClientCatalogueTest, RegistrationRewardMustBeAnUnsignedInteger) {
  EXPECT_EQ(answer_to("query_registration_reward", {{"points", 50}}), "50");
  // 18446744073709551615 is 2^64−1, the largest unsigned 64-bit value, and it comes back exact.
  // The loop then rejects a missing, negative, string, fractional or null value.
  EXPECT_EQ(answer_to("query_registration_reward", {{"points", 18446744073709551615ULL}}), "18446744073709551615");
  for (const json::Value& reply : {json::Value::object(), json::Value{{"points", -1}}, json::Value{{"points", "50"}},
                                   json::Value{{"points", 1.5}}, json::Value{{"points", nullptr}}}) {
    SCOPED_TRACE(reply.dump());
    EXPECT_EQ(answer_to("query_registration_reward", reply), "error: 注册奖励服务返回了无法识别的内容。");
  }
}

TEST_F(ClientCatalogueTest, SupportGroupsKeepTheFirstFourWithDigitNumbers) {
  const auto group = [](std::string label, std::string number) {
    return json::Value{{"label", label}, {"number", number}};
  };
  const json::Value groups = {group("a", "12345"),          group("4 digits", "1234"),  group("13", "1234567890123"),
                              group("blank", "123 45"),     group("hyphen", "123-45"),  group("wide", "1234５"),
                              group(" \u3000", "123456789012"), group(" b ", "55555"), group("c", "66666"),
                              group("late", "77777")};
  EXPECT_EQ(answer_to("query_client_support", {{"groups", groups}}),
            R"([{"label":"a","number":"12345"},{"label":"QQ 群","number":"123456789012"},)"
            R"({"label":" b ","number":"55555"},{"label":"c","number":"66666"}])");
  EXPECT_EQ(answer_to("query_client_support", json::Value::object()), "[]");
  // A single number sent as a JSON integer rather than a string fails the whole reply.
  EXPECT_EQ(answer_to("query_client_support", {{"groups", {group("a", "12345"), {{"label", "x"}, {"number", 12345}}}}}),
            "error: 客服群服务返回了无法识别的内容。");
}

TEST_F(ClientCatalogueTest, ClientEntriesKeepCodexAndWorkbuddyWithTheirLastVisibility) {
  const auto entry = [](std::string id, bool visible) { return json::Value{{"clientId", id}, {"visible", visible}}; };
  // Only the two exact lowercase ids survive; "claude", the capitalised id and the one with a
  // leading space are dropped. The repeated id keeps its first position but takes its last
  // visibility, false.
  const json::Value entries = {entry("codex", true), entry("claude", true), entry("Codex", true), entry(" workbuddy", true),
                               entry("codex", false), entry("workbuddy", true)};
  EXPECT_EQ(answer_to("query_client_entries", {{"entries", entries}}),
            R"({"entries":[{"clientId":"codex","visible":false},{"clientId":"workbuddy","visible":true}]})");
  // Channels are read from the snake_case key: null or a camelCase key yields no channels. Both
  // flags present are answered under a camelCase key, while a missing flag fails the reply.
  EXPECT_EQ(answer_to("query_client_entries", {{"marketplace_channels", nullptr}}), R"({"entries":[]})");
  EXPECT_EQ(answer_to("query_client_entries", {{"marketplaceChannels", {{"personalShop", true}, {"xianyu", true}}}}),
            R"({"entries":[]})");
  EXPECT_EQ(answer_to("query_client_entries", {{"marketplace_channels", {{"xianyu", false}, {"personalShop", true}}}}),
            R"({"entries":[],"marketplaceChannels":{"personalShop":true,"xianyu":false}})");
  EXPECT_EQ(answer_to("query_client_entries", {{"marketplace_channels", {{"personalShop", true}}}}),
            "error: 入口配置服务返回了无法识别的内容。");
}

}  // namespace
}  // namespace tavo::workbench::catalogue
