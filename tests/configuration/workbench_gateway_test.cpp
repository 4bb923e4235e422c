/*
 * Checks the portal and relay address rules: which origins are accepted and in what canonical
 * form, which API base each client gets from an origin and project slug, how customer account
 * endpoints are built, and how legacy project slugs are renamed. Every test runs inside the portal
 * context the fixture installs, which supplies the production, test and relay addresses used
 * below.
 */
#include "configuration/workbench_gateway.h"

#include <gtest/gtest.h>

#include "fakes/portal_settings.h"

namespace tavo::configuration::workbench_gateway {
namespace {

using testing::kProductionOrigin;
using testing::kRouteRelayBase;
using testing::kTestOrigin;

class WorkbenchGatewayTest : public ::testing::Test {
 protected:
  // Installed for each test and released when the fixture is destroyed.
  ScopedContext context_{testing::portal_context()};
};

TEST_F(WorkbenchGatewayTest, AllowedPortalOriginCanonicalisesOnlyBlanksAndTrailingSlashes) {
  struct Case {
    std::string origin;
    std::optional<std::string> expected;  // none: refused
  };
  const std::string production = kProductionOrigin;
  const std::string test = kTestOrigin;
  // Surrounding blanks, including the ideographic space and newlines, and any number of trailing
  // slashes are dropped. The loopback address on port 13700 maps to the test origin, but an
  // upper-case scheme, localhost, a path, an extra port, an empty value or slashes alone are
  // refused.
  const Case cases[] = {
      {"  " + production + "///  ", production},
      {"\u3000" + test + "/\n", test},
      {test, test},
      {"http://127.0.0.1:13700", test},
      {"http://127.0.0.1:13700/", test},
      {"HTTP://127.0.0.1:13700", std::nullopt},
      {"http://localhost:13700", std::nullopt},
      {"http://127.0.0.1:13700/api", std::nullopt},
      {"http://127.0.0.1:13700:80", std::nullopt},
      {"", std::nullopt},
      {"///", std::nullopt},
      {"HTTPS://127.0.0.1:17401", std::nullopt},
      {"https://LOCALHOST:17401", std::nullopt},
      {production + "/v1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = allowed_portal_origin(c.origin);
    if (c.expected) {
      ASSERT_TRUE(answer) << c.origin;
      EXPECT_EQ(*answer, *c.expected) << c.origin;
    } else {
      ASSERT_FALSE(answer) << c.origin;
      // Every refusal shares one message, whatever the reason.
      EXPECT_EQ(answer.error(), "兑换数据来源无效，请选择正式站或测试站。");
    }
  }
}

TEST_F(WorkbenchGatewayTest, ApiBaseForClientByOriginClientAndSlug) {
  struct Case {
    std::string origin;
    ClientKind client;
    std::string slug;
    std::string expected;
  };
  const std::string production = kProductionOrigin;
  const std::string test = kTestOrigin;
  // The test origin uses a per-client path built from the slug, except Claude Code. Production
  // gives Codex the production /v1 base and sends every other client to the relay base.
  const Case cases[] = {
      {test, ClientKind::WorkBuddy, " workbuddy-e6677369 ", test + "/api/customer/workbuddy/v1"},
      {test, ClientKind::Codex, "codex-8debbf98", test + "/api/customer/codex/v1"},
      {test, ClientKind::Claude, "claude", test + "/api/customer/claude/v1"},
      // Only a whole legacy slug is renamed; any other slug goes in as given.
      {test, ClientKind::Codex, " my-project ", test + "/api/customer/ my-project /v1"},
      {test, ClientKind::ClaudeCode, "codex-8debbf98", kRouteRelayBase},
      {production, ClientKind::Codex, "codex", production + "/v1"},
      {production, ClientKind::WorkBuddy, "workbuddy", kRouteRelayBase},
      {production, ClientKind::Claude, "claude", kRouteRelayBase},
      {production, ClientKind::ClaudeCode, "claude", kRouteRelayBase},
      // The origin is compared unchanged: the loopback form and a trailing slash are
      // not the test portal here.
      {"http://127.0.0.1:13700", ClientKind::Codex, "codex", production + "/v1"},
      {test + "/", ClientKind::WorkBuddy, "workbuddy", kRouteRelayBase},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api_base_for_client(c.origin, c.client, c.slug), c.expected)
        << c.origin << " " << client_id(c.client) << " '" << c.slug << "'";
  }
}

TEST_F(WorkbenchGatewayTest, CustomerAccountEndpointRenamesALegacySlugAndEscapesNothing) {
  EXPECT_EQ(customer_account_endpoint(kTestOrigin, "codex-8debbf98", "login"),
            std::string(kTestOrigin) + "/api/customer/codex/account/login");
  // Spaces, slashes and the query mark pass through, so callers must hand in text that is already
  // fit for a URL.
  EXPECT_EQ(customer_account_endpoint("o", "a b", "x/y?z"), "o/api/customer/a b/account/x/y?z");
}

TEST_F(WorkbenchGatewayTest, ReplaceLegacyProjectSlugEverywhereInTheText) {
  // Replacement is plain substring substitution: adjacent or embedded legacy slugs are each
  // replaced, and bare current slugs and empty text are left unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kTestOrigin) + "/api/customer/codex-8debbf98/v1", std::string(kTestOrigin) + "/api/customer/codex/v1"},
      {"codex-8debbf98 workbuddy-e6677369", "codex workbuddy"},
      {"xcodex-8debbf98codex-8debbf98y", "xcodexcodexy"},
      {" codex ", " codex "},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(replace_legacy_project_slug(value), expected) << value;
}

}  // namespace
}  // namespace tavo::configuration::workbench_gateway
