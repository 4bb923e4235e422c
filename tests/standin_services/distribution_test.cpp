/*
 * Serves the packages the build produced through a Distribution mounted on four plain-HTTP
 * loopback servers: a portal, two mirrors and the web app. The tests check what clients fetch from
 * them. The fixture binds every server first, so their origins can be handed to the Distribution
 * before any is started. It then mounts each route set and starts the servers. Tests compare
 * manifests and image bytes with the loaded Packages and their SHA-256, and run the served install
 * script under bash to see where it writes. They also check that WebAppService returns the release
 * and mirror JSON it was given.
 */
#include "distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "web_app_service.h"

namespace tavo::standin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The packages the build made, served from plain-HTTP loopback servers.
class DistributionTest : public ::testing::Test {
 protected:
  DistributionTest() {
    for (auto* server : servers()) server->bind();
    // Held in an optional because it can only be built in the constructor body, after the servers
    // are bound.
    distribution_.emplace(packages_, Distribution::Origins{.codex_mirror = codex_mirror_.origin(),
                                                           .claude_desktop_mirror = desktop_mirror_.origin()});
    distribution_->mount_portal(portal_.server());
    distribution_->mount_codex_mirror(codex_mirror_.server());
    distribution_->mount_claude_desktop_mirror(desktop_mirror_.server());
    // The registry and the install script go on the web app server under the paths the tests below
    // request.
    distribution_->mount_claude_code(web_app_.server(), "/registry", "/claude-code/install.sh");
    // Started only after every route is mounted, so no request reaches a server that lacks its
    // handlers.
    for (auto* server : servers()) server->start();
  }

  std::array<testing::MockServer*, 4> servers() { return {&portal_, &codex_mirror_, &desktop_mirror_, &web_app_}; }

  // The body of a successful GET of the path, or of the whole address.
  static std::string get(const std::string& origin, const std::string& path) {
    httplib::Client client(origin);
    const auto result = client.Get(path);
    // Throws on a failed connection or any status other than 200, which gtest records as a failure
    // of the test.
    if (!result || result->status != 200) throw std::runtime_error("GET " + origin + path + " failed");
    return result->body;
  }
  static std::string get(const std::string& url) {
    const auto path = url.find('/', url.find("//") + 2);
    return get(url.substr(0, path), url.substr(path));
  }

  static Packages built_packages() {
    auto packages = load_packages(TAVO_STANDIN_PACKAGES_DIR);
    if (!packages) throw std::runtime_error(packages.error());
    return std::move(*packages);
  }

  // Loaded before the servers are constructed, in declaration order; a load failure throws out of
  // the fixture.
  const Packages packages_ = built_packages();
  testing::MockServer portal_{testing::MockServer::Scheme::Http}, codex_mirror_{testing::MockServer::Scheme::Http},
      desktop_mirror_{testing::MockServer::Scheme::Http}, web_app_{testing::MockServer::Scheme::Http};
  std::optional<Distribution> distribution_;
};

TEST_F(DistributionTest, OffersTheCodexImageOnThePortalAndTheMirrorWithItsDigest) {
  const json from_portal = json::parse(get(portal_.origin(), "/api/client/codex-distribution"));
  // The portal's distribution endpoint and the mirror's manifest must return identical JSON.
  EXPECT_EQ(json::parse(get(codex_mirror_.origin(), "/latest/manifest")), from_portal);
  const json& x64 = from_portal["sources"]["macos"]["x64"];
  EXPECT_EQ(x64["bundleShortVersion"], packages_.codex_image.version);
  EXPECT_EQ(x64["bundleName"], "Codex");
  const std::string url = x64["url"];
  // The image URL must point at the mirror, and fetching it must return the packaged bytes with
  // the advertised digest.
  EXPECT_TRUE(url.starts_with(codex_mirror_.origin() + "/")) << url;
  const std::string image = get(url);
  EXPECT_EQ(image, packages_.codex_image.bytes);
  EXPECT_EQ(x64["sha256"], platform::sha256_hex(image));
}

TEST_F(DistributionTest, OffersTheClaudeDesktopImageAsTheMirrorAndThePageDescribeIt) {
  const json manifest = json::parse(get(desktop_mirror_.origin(), "/latest/manifest"));
  const std::string image = get(desktop_mirror_.origin(), "/latest/mac");
  EXPECT_EQ(image, packages_.claude_desktop_image.bytes);
  EXPECT_EQ(manifest["version"], packages_.claude_desktop_image.version);
  EXPECT_EQ(manifest["sources"]["macos"]["universal"],
            (json{{"url", desktop_mirror_.origin() + "/latest/mac"},
                  {"contentLength", image.size()},
                  {"sha256", platform::sha256_hex(image)}}));
  // The web app's mirror answer carries the same version and reports the image size under an x64
  // key, although the manifest lists the image as universal.
  EXPECT_EQ(distribution_->claude_mirror_answer(),
            (json{{"version", packages_.claude_desktop_image.version}, {"size", {{"x64", image.size()}}}}));
}

// Runs the install script with bash in the folder `cwd`, under the given HOME (none: unset).
platform::Output run_script(const std::string& script, std::optional<std::string> home, const fs::path& cwd) {
  platform::ProcessSpec spec{.program = "/bin/bash", .args = {"-c", script}, .cwd = cwd};
  spec.env = {{"HOME", std::move(home)}};
  auto output = platform::run(spec);
  // Only a failure to start the process throws; a script that exits non-zero is returned for the
  // caller to check.
  if (!output) throw std::runtime_error(output.error());
  return *output;
}

std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> entries;
  // Relative paths are sorted, so the expected list does not depend on the order of directory
  // iteration.
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path().lexically_relative(root).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(DistributionTest, ClaudeCodeIsOfferedByTheRegistryAndInstalledIntoTheHomeOnly) {
  EXPECT_EQ(json::parse(get(web_app_.origin(), "/registry/@anthropic-ai/claude-code/latest"))["version"],
            packages_.claude_code.version);

  const std::string script = get(web_app_.origin(), "/claude-code/install.sh");
  testing::TempDir home;
  const auto installed = run_script(script, home.path().string(), home.path());
  ASSERT_TRUE(installed.status.success()) << installed.stderr_bytes;
  const fs::path claude = home.path() / ".local/bin/claude";
  // The script must create exactly one file, the binary under .local/bin, and nothing else in
  // HOME.
  EXPECT_EQ(tree_of(home.path()), (std::vector<std::string>{".local", ".local/bin", ".local/bin/claude"}));
  EXPECT_EQ(testing::file_mode(claude), 0755u);
  // Runs the installed file itself to show that it is executable and reports the packaged version.
  const auto version = platform::run({.program = claude.string(), .args = {"--version"}});
  ASSERT_TRUE(version && version->status.success());
  EXPECT_EQ(version->stdout_bytes, packages_.claude_code.version + " (claude)\n");

  // Without a HOME to install into, nothing is written, not into the working folder either.
  for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    // A fresh, empty working folder for each run, so any stray write shows. A relative HOME is
    // treated like an unset one.
    testing::TempDir cwd;
    EXPECT_EQ(run_script(script, unusable, cwd.path()).status.code, 1);
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
}

TEST(WebAppServiceReleaseTest, AnswersTheDesktopReleaseAndTheMirrorPackageItIsGiven) {
  const json release{{"latestVersion", "0.1.198"}, {"minVersion", "0.1.0"}, {"updateNote", "n"}, {"updateUrl", "https://x.example/d"}};
  const json mirror{{"version", "1.3.0"}, {"size", {{"x64", 123}}}};
  // The release and mirror JSON are passed in directly and must come back unchanged under
  // /app-api/ops (as desktop) and /app-api/claude-mirror.
  WebAppService service({.relay_api_base = "https://127.0.0.1:17402/v1", .desktop_release = release, .claude_mirror = mirror});
  testing::MockServer server(testing::MockServer::Scheme::Http);
  service.mount(server.server());
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  EXPECT_EQ(json::parse(client.Get("/app-api/ops")->body)["desktop"], release);
  EXPECT_EQ(json::parse(client.Get("/app-api/claude-mirror")->body), mirror);
}

}  // namespace
}  // namespace tavo::standin
