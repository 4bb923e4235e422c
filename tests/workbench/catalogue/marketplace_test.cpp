/*
 * Tests query_marketplace end to end against the portal fixture. The slug is validated before the
 * origin, and a plain GET goes to a path built from the slug. Product links are filtered, sorted
 * by position and filled with defaults, and any malformed link or body fails the whole reply with
 * one text. link() builds a complete, valid link that each case overrides, and ids() reduces an
 * answer to its ids in order.
 */
#include "workbench/catalogue/marketplace.h"

#include <gmock/gmock.h>

#include "configuration/workbench_gateway.h"
#include "customer_account/portal_fixture.h"

namespace tavo::workbench::catalogue {
namespace {

using testing::shown;

// update() overwrites matching keys and adds new ones, so `more` can change a field or add one
// such as enabled or extra.
json::Value link(std::string id, int position, json::Value more = json::Value::object()) {
  json::Value value = {{"id", id},       {"title", "T"},          {"description", "D"},    {"priceLabel", "¥9"},
                       {"url", "https://shop.example/" + id}, {"showInTicker", false}, {"showAsCard", true},
                       {"position", position}};
  value.update(more);
  return value;
}

// Each id is followed by one space, trailing space included; a failed answer becomes its error
// text.
std::string ids(const commands::Answer& answer) {
  if (!answer) return "error: " + answer.error();
  std::string joined;
  for (const auto& item : *answer) joined += item["id"].get<std::string>() + " ";
  return joined;
}

class MarketplaceTest : public testing::PortalTest {
 protected:
  // A null origin stands for the production origin.
  commands::Answer query(json::Value slug = "codex", json::Value origin = json::Value()) {
    if (origin.is_null()) origin = portal_.production_origin();
    return call("query_marketplace", {{"projectSlug", slug}, {"portalOrigin", origin}});
  }
  void reply_links(const json::Value& links) { portal_.reply(200, json::Value{{"productLinks", links}}.dump()); }
};

TEST_F(MarketplaceTest, RefusesBadSlugsBeforeTheOriginAndSendsNothing) {
  // Every slug here has an uppercase letter, underscore, inner space or no letters at all. The
  // slug error wins even though the origin is also bad, which shows the slug is checked first.
  for (const char* slug : {"Codex", "co_dex", "co dex", "  ", ""}) {
    SCOPED_TRACE(slug);
    EXPECT_EQ(shown(query(slug, "https://nowhere.example")), "error: 项目标识只能包含小写字母、数字和连字符。");
  }
  EXPECT_EQ(shown(query("codex", "https://nowhere.example")), "error: 兑换数据来源无效，请选择正式站或测试站。");
  EXPECT_TRUE(portal_.calls().empty());
}

TEST_F(MarketplaceTest, SendsAPlainGetForTheCurrentSlugNamingTheCanonicalOrigin) {
  reply_links(json::Value::array());
  // The slug is trimmed before use. The request path then carries codex, not the suffixed slug
  // that was passed in.
  EXPECT_EQ(shown(query(" codex-8debbf98\n")), "[]");
  testing::PortalCall sent = only_call();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/redemption/codex/client-marketplace");
  EXPECT_EQ(sent.origin, portal_.production_origin());
  EXPECT_EQ(sent.authorization, std::nullopt);
  // A GET without a body carries no Content-Type.
  EXPECT_EQ(sent.content_type, "");

  // The loopback origin stands for the test portal: the request goes there and names it.
  EXPECT_EQ(shown(query("workbuddy", std::string(configuration::workbench_gateway::kLoopbackOrigin))), "[]");
  sent = portal_.calls().back();
  EXPECT_EQ(sent.origin, portal_.test_origin());
  // The Host header names localhost and the fixture's port.
  EXPECT_EQ(sent.host, "localhost:" + std::to_string(portal_.port()));
  EXPECT_EQ(sent.target, "/api/redemption/workbuddy/client-marketplace");
}

TEST_F(MarketplaceTest, AnswersTheShownLinksInPositionOrderWithDefaultsFilledIn) {
  // Trace: the disabled link and the ftp, relative and empty URLs are dropped. A leading space and
  // an uppercase HTTP scheme are kept. Sorting by position gives first(−1), a(1), b1 and b2 (both
  // 2, kept in input order), then c(3); unknown keys such as extra are ignored.
  reply_links({link("c", 3), link("off", 0, {{"enabled", false}}), link("a", 1, {{"extra", 1}}),
               link("ftp", 0, {{"url", "ftp://shop.example/x"}}), link("rel", 0, {{"url", "/goods/1"}}),
               link("empty", 0, {{"url", ""}}), link("b1", 2), link("first", -1, {{"url", " https://shop.example/x"}}),
               link("b2", 2, {{"url", "HTTP://shop.example/y"}})});
  EXPECT_EQ(ids(query()), "first a b1 b2 c ");

  // The answer shows the defaults: empty imageUrl, a default channel, null projectName and enabled
  // true. Title and URL keep their spaces, the unknown key is dropped, and fields come out in a
  // fixed order.
  reply_links({{{"id", "x"}, {"title", " T "}, {"description", ""}, {"priceLabel", "1"},
                {"url", " https://shop.example/x"}, {"showInTicker", true}, {"showAsCard", false},
                {"position", 7}, {"targetClient", nullptr}, {"unknown", {1, 2}}}});
  EXPECT_EQ(shown(query()),
            R"([{"id":"x","title":" T ","description":"","priceLabel":"1","imageUrl":"",)"
            R"("url":" https://shop.example/x","channel":"xianyu","targetClient":null,"projectName":null,)"
            R"("enabled":true,"showInTicker":true,"showAsCard":false,"position":7}])");
}

TEST_F(MarketplaceTest, OneBadLinkMakesTheWholeReplyUnreadable) {
  // In order: links as an object, a top-level array, fractional and string positions, 2^31 (one
  // past the int32 maximum), null channel, null enabled, null links, a duplicate key, trailing
  // text, and HTML.
  const std::string bodies[] = {
      json::Value{{"productLinks", link("a", 1)}}.dump(),
      "[]",
      json::Value{{"productLinks", {link("a", 1), link("b", 0, {{"position", 1.5}})}}}.dump(),
      json::Value{{"productLinks", {link("a", 1), link("b", 0, {{"position", "2"}})}}}.dump(),
      json::Value{{"productLinks", {link("a", 1, {{"position", 2147483648LL}})}}}.dump(),
      json::Value{{"productLinks", {link("a", 1, {{"channel", nullptr}})}}}.dump(),
      json::Value{{"productLinks", {link("a", 1, {{"enabled", nullptr}})}}}.dump(),
      json::Value{{"productLinks", nullptr}}.dump(),
      R"({"productLinks":[],"productLinks":[]})",
      R"({"productLinks":[]} trailing)",
      "<html>shop</html>",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    portal_.reply(200, body);
    EXPECT_EQ(shown(query()), "error: 商品服务返回了无法识别的内容。");
  }
  // showAsCard is required: leaving it out fails, unlike fields that get defaults.
  json::Value without_card = link("a", 1);
  without_card.erase("showAsCard");
  reply_links({without_card});
  EXPECT_EQ(shown(query()), "error: 商品服务返回了无法识别的内容。");

  // Whitespace around an empty object is accepted, and missing productLinks answers an empty list.
  portal_.reply(200, " {} \n");
  EXPECT_EQ(shown(query()), "[]");
}

TEST_F(MarketplaceTest, StatusOutsideTwoHundredsFailsWhateverTheBody) {
  // A 404 fails on its status even though its body would parse.
  portal_.reply(404, json::Value{{"productLinks", json::Value::array()}}.dump());
  EXPECT_EQ(shown(query()), "error: 商品服务返回 HTTP 404");
}

TEST_F(MarketplaceTest, ABrokenBodyFailsWithTheReadingText) {
  // A body that breaks gives the read-failure text, even under a 500 status.
  portal_.reply_cut_short(500, "<html>");
  EXPECT_THAT(shown(query()), ::testing::StartsWith("error: 读取商城响应失败："));
}

}  // namespace
}  // namespace tavo::workbench::catalogue
