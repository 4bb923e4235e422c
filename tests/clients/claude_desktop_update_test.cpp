/*
 * Tests the desktop-update artifact logic. It checks which download addresses count as trusted,
 * how a mirror manifest entry is accepted or replaced by a fallback, that a download is checked
 * for size before digest, and that the manifest is fetched over HTTPS from a mock. It also checks
 * that the version command answers from installed bundles. The trusted hosts come from settings,
 * so each test installs a ScopedContext built by `trust_context` or by hand before calling the
 * functions.
 */
#include "clients/claude_desktop_update.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/invoke_runner.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

using clients::claude_desktop_update::DesktopArtifact;

// 64 hex characters, the length of a SHA-256 digest in hex.
const std::string kDigest(64, 'a');

// The four trusted hosts are the update endpoint's host, the mirror, the vendor download host and
// the vendor API host.
Context trust_context(const ToolDoubles& doubles) {
  Context context = doubles.context();
  context.settings.update_endpoint = "https://app.example/updates/latest.json";
  context.settings.claude_desktop_mirror_origin = "https://mirror.example";
  context.settings.claude_desktop_vendor_download_host = "downloads.vendor.example";
  context.settings.claude_desktop_vendor_api_host = "api.vendor.example";
  return context;
}

TEST(ClaudeDesktopArtifactTest, TrustsOnlyHttpsAddressesOnTheFourHosts) {
  ToolDoubles doubles;
  ScopedContext scoped(trust_context(doubles));
  const std::pair<std::string, bool> cases[] = {
      {"https://mirror.example/latest/mac", true},
      {"HTTPS://MIRROR.Example:8443/x?y=1", true},
      {"https://user@app.example/pkg.dmg", true},
      {"https://downloads.vendor.example/a", true},
      {"https://api.vendor.example/a", true},
      {"http://mirror.example/latest/mac", false},
      {"https://evil.example/latest/mac", false},
      {"https://mirror.example.evil.example/", false},
      {"mirror.example/latest/mac", false},
      {"https://mirror.example/" + std::string(4096 - 23, 'a'), true},
      {"https://mirror.example/" + std::string(4096 - 22, 'a'), false},
  };
  for (const auto& [address, trusted] : cases) {
    // Only the first 60 characters are printed, since two addresses are about 4 KB long.
    EXPECT_EQ(clients::claude_desktop_update::is_trusted_download_url(address), trusted) << address.substr(0, 60);
  }
}

TEST(ClaudeDesktopArtifactTest, PicksTheManifestEntryOnlyWhenEveryFieldPasses) {
  ToolDoubles doubles;
  ScopedContext scoped(trust_context(doubles));
  // `entry` builds an entry that passes every check and then overwrites the named fields. Its URL
  // has surrounding blanks, which `picked` shows are trimmed.
  const auto entry = [](json::Value overrides) {
    json::Value value = {{"url", " https://mirror.example/pkg.dmg "}, {"contentLength", 1000}, {"sha256", kDigest}};
    for (auto& [key, field] : overrides.items()) value[key] = field;
    return value;
  };
  // The version is padded with blanks, and `picked` expects it trimmed.
  const auto universal = [](json::Value value) {
    return json::Value{{"version", " 0.14.10 "}, {"sources", {{"macos", {{"universal", std::move(value)}}}}}};
  };
  // The fallback keeps the given address and kind with no size or digest, but still carries the
  // manifest's version.
  const DesktopArtifact picked{"https://mirror.example/pkg.dmg", "dmg", 1000, kDigest, "0.14.10"};
  const DesktopArtifact fallback{"https://fallback.example/mac", "dmg", std::nullopt, std::nullopt, "0.14.10"};
  struct Case {
    const char* name;
    json::Value manifest;
    DesktopArtifact expected;
  };
  // Universal is preferred and x64 is used only when the universal key is absent; a null universal
  // hides x64. The digest is trimmed and lowercased, and it must be exactly 64 hex letters. The
  // size may be null, which keeps the digest, but otherwise must be a positive whole number. Any
  // failing field sends the whole entry to the fallback.
  const Case cases[] = {
      {"complete universal entry", universal(entry({})), picked},
      {"x64 without universal",
       {{"version", "0.14.10"}, {"sources", {{"macos", {{"x64", entry({})}}}}}}, picked},
      {"universal null hides x64",
       {{"version", "0.14.10"}, {"sources", {{"macos", {{"universal", nullptr}, {"x64", entry({})}}}}}}, fallback},
      {"digest in capitals with blanks", universal(entry({{"sha256", " " + std::string(64, 'A') + " "}})), picked},
      {"null size keeps the digest", universal(entry({{"contentLength", nullptr}})),
       {"https://mirror.example/pkg.dmg", "dmg", std::nullopt, kDigest, "0.14.10"}},
      {"size 0", universal(entry({{"contentLength", 0}})), fallback},
      {"negative size", universal(entry({{"contentLength", -5}})), fallback},
      {"fractional size", universal(entry({{"contentLength", 10.5}})), fallback},
      {"size as text", universal(entry({{"contentLength", "1000"}})), fallback},
      {"63 digits", universal(entry({{"sha256", std::string(63, 'a')}})), fallback},
      {"letter beyond f", universal(entry({{"sha256", std::string(63, 'a') + "g"}})), fallback},
      {"untrusted url", universal(entry({{"url", "https://evil.example/pkg.dmg"}})), fallback},
      {"no sources, no version", {{"version", "  "}}, {"https://fallback.example/mac", "dmg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clients::claude_desktop_update::pick_from_manifest(c.manifest, "https://fallback.example/mac", "dmg"),
              c.expected);
  }
  // An exponent form parses as a fraction and is refused the same way.
  EXPECT_EQ(clients::claude_desktop_update::pick_from_manifest(
                universal(json::Value::parse(R"({"url":"https://mirror.example/p","contentLength":1e3})")),
                "https://fallback.example/mac", "dmg"),
            fallback);
}

// 99 of 100 bytes gives the size text even though the digest is also wrong. The digest is then
// compared without regard to case. An artifact with neither size nor digest accepts any download.
TEST(ClaudeDesktopArtifactTest, VerifiesSizeBeforeDigest) {
  const DesktopArtifact both{"u", "dmg", 100, kDigest, std::nullopt};
  EXPECT_EQ(clients::claude_desktop_update::verify_download(both, 99, "beef").error(),
            "安装包不完整：只收到 99 字节，应有 100 字节，请检查网络后重试");
  EXPECT_EQ(clients::claude_desktop_update::verify_download(both, 100, "beef").error(),
            "安装包 SHA-256 校验失败，已拒绝安装");
  EXPECT_TRUE(clients::claude_desktop_update::verify_download(both, 100, std::string(64, 'A')));
  EXPECT_TRUE(clients::claude_desktop_update::verify_download({"u", "dmg"}, 7, "anything"));
}

// The mock's manifest body and status are changed between calls, and the handler reads them when
// each request arrives.
TEST(ClaudeDesktopArtifactTest, ResolvesFromTheMirrorManifestOrFallsBack) {
  MockServer mirror;
  std::string manifest;
  int status = 200;
  mirror.server().Get("/latest/manifest", [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(manifest, "application/json");
  });
  mirror.start();
  ToolDoubles doubles;
  Context context = doubles.context();
  // The extra CA file lets the client accept the mock's test certificate.
  context.settings.extra_ca_file = test_certificate().cert_file.string();
  context.settings.claude_desktop_mirror_origin = mirror.origin();
  ScopedContext scoped(std::move(context));
  const std::string package = mirror.origin() + "/latest/mac";

  manifest = json::Value{{"version", "0.14.10"},
                         {"sources", {{"macos", {{"universal", {{"url", "https://127.0.0.1:1/other.dmg"},
                                                                {"contentLength", 42}, {"sha256", kDigest}}}}}}}}
                 .dump();
  // The resolved address is the mirror's `/latest/mac` package, not the manifest's URL. Size,
  // digest and version come from the manifest.
  EXPECT_EQ(clients::claude_desktop_update::resolve_artifact(),
            (DesktopArtifact{package, "dmg", 42, kDigest, "0.14.10"}));
  // An unparseable body and a 404 both give the bare package artifact, with no size, digest or
  // version.
  manifest = "not json";
  EXPECT_EQ(clients::claude_desktop_update::resolve_artifact(), (DesktopArtifact{package, "dmg"}));
  manifest = R"({"version":"1.0"})";
  status = 404;
  EXPECT_EQ(clients::claude_desktop_update::resolve_artifact(), (DesktopArtifact{package, "dmg"}));
}

TEST(ClaudeDesktopVersionTest, AnswersTheFirstInstalledVersion) {
  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  doubles.script("PlistBuddy", json::Value::array({{{"exec", standin("PlistBuddy").string()}}}));
  // Each call runs the command through `run_invoke` with `--system-root` pointing at a temporary
  // directory, so the system Applications folder is under the test's control.
  const auto version = [&](std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    auto run = run_invoke({command("claude_desktop_version")},
                          {.home = home.path(), .env = std::move(env),
                           .args = [&] {
                             auto args = doubles.invoke_args();
                             args.insert(args.end(), {"--system-root", system.path().string()});
                             return args;
                           }()});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    return run.answers().at(0);
  };
  EXPECT_EQ(version(), json::Value({{"ok", nullptr}}));
  write_bundle(home.path() / "Applications/Claude.app", "com.anthropic.claudefordesktop", "0.9.1");
  // A blank version in the system bundle is passed over, so the home bundle's 0.9.1 is answered.
  write_bundle(system.path() / "Applications/Claude.app", "com.anthropic.claudefordesktop", " ");
  EXPECT_EQ(version(), json::Value({{"ok", "0.9.1"}}));
  // Once the system bundle has a version, it is answered ahead of the home bundle.
  write_bundle(system.path() / "Applications/Claude.app", "com.anthropic.claudefordesktop", "0.10.0");
  EXPECT_EQ(version(), json::Value({{"ok", "0.10.0"}}));
  // With HOME removed from the environment, the answer is null.
  EXPECT_EQ(version({{"HOME", std::nullopt}}), json::Value({{"ok", nullptr}}));
}

}  // namespace
}  // namespace tavo::testing
