#include "commands/external_url.h"

#include <gtest/gtest.h>

#include "fakes/tool_doubles.h"

namespace tavo::commands {
namespace {

constexpr const char* kInvalid = "商品链接的地址格式无效。";
constexpr const char* kNotHttp = "商品链接只允许使用 HTTP 或 HTTPS。";

struct UrlCase {
  const char* address;
  const char* expected;  // the returned text, or the error text
  bool valid;
};

// libcurl stands in for a WHATWG parser; these are the cases where the two must agree.
TEST(ValidatedExternalUrlTest, AcceptsOnlyParsedHttpAndHttpsAddresses) {
  const UrlCase cases[] = {
      {"https://example.com/plans?id=1", "https://example.com/plans?id=1", true},
      {"  \n\thttps://example.com/a \r\n", "https://example.com/a", true},
      {"\u3000https://example.com\u00a0", "https://example.com", true},
      {"HTTPS://Example.COM/Path", "HTTPS://Example.COM/Path", true},
      {"http://127.0.0.1:8080/x#y", "http://127.0.0.1:8080/x#y", true},
      {"https://[::1]/", "https://[::1]/", true},
      {"https://user:pass@example.com", "https://user:pass@example.com", true},
      {"https:example.com", "https:example.com", true},
      {"https://例子.测试/路径", "https://例子.测试/路径", true},
      {"https://exa\nmple.com", "https://exa\nmple.com", true},
      {"https://example.com/a b?q=c d", "https://example.com/a b?q=c d", true},
      {"", kInvalid, false},
      {"   ", kInvalid, false},
      {"example.com/plans", kInvalid, false},
      {"//example.com", kInvalid, false},
      {"1http://example.com", kInvalid, false},
      {"https://", kInvalid, false},
      {"http:///", kInvalid, false},
      {"https://exa mple.com", kInvalid, false},
      {"https://example.com:99999/", kInvalid, false},
      {"https://exa<mple.com/", kInvalid, false},
      {"mailto:support@example.com", kNotHttp, false},
      {"MAILTO:support@example.com", kNotHttp, false},
      {"file:///etc/passwd", kNotHttp, false},
      {"javascript:alert(1)", kNotHttp, false},
      {"ftp://example.com/file", kNotHttp, false},
      {"tavo://localhost/index.html", kNotHttp, false},
  };
  for (const auto& [address, expected, valid] : cases) {
    const auto checked = validated_external_url(address, kGoodsLinkLabel);
    if (valid) {
      ASSERT_TRUE(checked) << '"' << address << "\": " << checked.error();
      EXPECT_EQ(*checked, expected);
    } else {
      ASSERT_FALSE(checked) << '"' << address << '"';
      EXPECT_EQ(checked.error(), expected) << '"' << address << '"';
    }
  }
  EXPECT_EQ(validated_external_url("mailto:x@example.com", "登录地址").error(), "登录地址只允许使用 HTTP 或 HTTPS。");
}

TEST(OpenInBrowserTest, RunsOpenWithTheTrimmedAddressAlone) {
  testing::ToolDoubles doubles;
  ScopedContext scoped(doubles.context());
  ASSERT_TRUE(open_in_browser(" HTTPS://Example.com/a?c=1 \n", kGoodsLinkLabel));
  const auto calls = doubles.calls_of("open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], json::Value::parse(R"(["HTTPS://Example.com/a?c=1"])"));
}

TEST(OpenInBrowserTest, ReportsAnOpenerThatFailsOrCannotStart) {
  testing::ToolDoubles doubles;
  {
    ScopedContext scoped(doubles.context());
    doubles.script("open", json::Value::parse(R"([{"exit": 1}, {"signal": 9}])"));
    EXPECT_EQ(open_in_browser("https://example.com", kGoodsLinkLabel).error(), "打开商品链接失败，请检查默认浏览器设置。");
    EXPECT_EQ(open_in_browser("https://example.com", kGoodsLinkLabel).error(), "打开商品链接失败，请检查默认浏览器设置。");
    EXPECT_FALSE(open_in_browser("mailto:a@example.com", kGoodsLinkLabel));
    EXPECT_EQ(doubles.calls_of("open").size(), 2u) << "a refused address starts nothing";
  }
  Context missing = doubles.context();
  missing.tools.set("open", (doubles.folder() / "no-such-opener").string());
  ScopedContext scoped(std::move(missing));
  EXPECT_EQ(open_in_browser("https://example.com", kGoodsLinkLabel).error(),
            "打开商品链接失败：No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavo::commands
