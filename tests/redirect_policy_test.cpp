/*
 * Checks, for each kind of outbound request the program makes, which HTTP redirects it follows.
 * request_kinds pairs a name with a lambda that sends one such request toward an origin and with
 * the Follows rule it must obey. The single test points every outside service at one scripted
 * server that answers each request with a 307 to a chosen target. It then sends every kind against
 * three targets and checks whether the target server recorded a hit on "/landed". The shared
 * `target` string is rewritten before each send, so the answering lambda always redirects to the
 * current case.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "clients/claude_desktop_update.h"
#include "clients/claude_update/script_download.h"
#include "clients/claude_update/version_check.h"
#include "clients/codex_update.h"
#include "clients/package_download.h"
#include "codex_accounts/token_client.h"
#include "customer_account/portal_request.h"
#include "fakes/mock_server.h"
#include "fakes/outside_services.h"
#include "fakes/temp_home.h"
#include "workbench/catalogue/client_catalogue.h"
#include "workbench/connection_test.h"
#include "workbench/credential_validation.h"
#include "workbench/transport.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;

// Which redirects a kind of request follows.
enum class Follows {
  // With None, no target counts as reached in the test, not even the service's own origin.
  None,
  SameOriginHttps,  // a request that carries a password, token or key
  // HttpsOnly may land on any https origin, its own or another, but never on plain http.
  HttpsOnly,
};

// send fires one request of this kind and discards the result; only the redirect it does or does
// not follow matters.
struct RequestKind {
  std::string name;
  std::function<void(const std::string& origin)> send;
  Follows follows;
};

std::vector<RequestKind> request_kinds() {
  using Origin = const std::string&;
  // Kinds whose lambda ignores the origin still reach the scripted service, because the test
  // points every outside address at it.
  return {
      {"token", [](Origin) { (void)codex_accounts::codex_oauth::refresh_tokens("rt"); }, Follows::None},
      {"portal with password",
       [](Origin origin) {
         (void)customer_account::send_customer_account_request(
             {.portal_origin = origin, .project_slug = "codex", .path = "login",
              .body = json::Value{{"email", "a@example.com"}, {"password", "pw"}}});
       },
       Follows::SameOriginHttps},
      {"portal with token",
       [](Origin origin) {
         (void)customer_account::send_customer_account_request(
             {.portal_origin = origin, .project_slug = "codex", .path = "overview", .token = "tok"});
       },
       Follows::SameOriginHttps},
      {"Codex manifest", [](Origin) { (void)clients::codex_update::load_distribution_manifest(); },
       Follows::HttpsOnly},
      {"Claude Desktop manifest", [](Origin) { (void)clients::claude_desktop_update::resolve_artifact(); },
       Follows::HttpsOnly},
      {"package",
       [](Origin origin) {
         // The package is written to a temporary file, which is why the test points TMPDIR at the
         // temporary home.
         clients::package_download::TemporaryPackage file("package-", ".dmg");
         (void)clients::package_download::download(
             {.url = origin + "/package.dmg", .file = file, .accepts_status = [](long) { return true; }});
       },
       Follows::HttpsOnly},
      {"install script",
       [](Origin origin) { (void)clients::claude_update::download_install_script(origin + "/install.sh"); },
       Follows::HttpsOnly},
      {"Claude Code registry", [](Origin) { (void)clients::claude_update::latest_version(); },
       Follows::HttpsOnly},
      {"model test",
       [](Origin origin) {
         (void)workbench::test_profile({.api_key = "key", .request_url = origin + "/v1/responses", .model = "m"}, "hi");
       },
       Follows::SameOriginHttps},
      {"workbench",
       [](Origin origin) {
         (void)workbench::send(workbench::Client{20s}, origin, workbench::Operation::Orders, json::Value::object(),
                               workbench::Session{json::Value::object(), "tok"});
       },
       Follows::None},
      {"project resolution",
       [](Origin origin) { (void)workbench::resolve_project("redeem-code-1", origin); }, Follows::None},
      {"catalogue", [](Origin origin) { (void)workbench::catalogue::query_client_ticker(origin); },
       Follows::HttpsOnly},
  };
}

// The service that every outside address points at redirects each request (307, so a
// body would go along) to the target of the case: its own origin, another https origin
// or a plain http one. Whichever of them serves "/landed" was reached.
TEST(RedirectPolicyTest, EachKindOfRequestFollowsOnlyTheRedirectsItMay) {
  TempHome home;
  // Packages and install scripts are saved in the temporary folder.
  const ScopedEnv temporary("TMPDIR", home.path().string());
  NoProxyVariables no_proxy;
  // The first server is where every request starts; the other https server and the plain http one
  // are only ever reached through a redirect.
  ScriptedServer service, other_origin, plain_http(MockServer::Scheme::Http);
  ScopedContext scoped(outside_services_at(service.origin()));
  std::string target;
  // "/landed" keeps the default answer so a redirect to the service's own origin ends there
  // instead of looping, and the hit stays in the server's path log.
  service.answer_with([&target](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/landed") return;
    response.status = 307;
    response.set_header("Location", target);
  });

  struct Target {
    std::string name;
    ScriptedServer* server;
    std::function<bool(Follows)> followed;
  };
  // Same origin is allowed to both following kinds, another https origin only to HttpsOnly, and
  // plain http to none.
  const Target targets[] = {
      {"same origin, https", &service, [](Follows follows) { return follows != Follows::None; }},
      {"another origin, https", &other_origin, [](Follows follows) { return follows == Follows::HttpsOnly; }},
      {"plain http", &plain_http, [](Follows) { return false; }},
  };
  for (const RequestKind& kind : request_kinds()) {
    for (const Target& to : targets) {
      SCOPED_TRACE(kind.name + " redirected to " + to.name);
      target = to.server->origin() + "/landed";
      // Hits are counted before and after, because the same servers serve every kind and earlier
      // cases already left "/landed" in their logs.
      const auto landings = [&to] { return std::ranges::count(to.server->paths(), std::string("/landed")); };
      const auto before = landings();
      kind.send(service.origin());
      // Example: "portal with token" (SameOriginHttps) redirected to another https origin gives
      // followed false, so that server's count must not grow.
      EXPECT_EQ(landings() > before, to.followed(kind.follows));
    }
  }
}

}  // namespace
}  // namespace tavo::testing
