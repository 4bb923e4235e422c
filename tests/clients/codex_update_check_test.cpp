#include <gtest/gtest.h>

#include <mutex>

#include "clients/codex_update.h"
#include "fakes/bundles.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"
#include "platform/https.h"

namespace tavo::testing {
namespace {

using clients::codex_update::check;

// Builds a document holding `x64` at sources.macos.x64, the only place the readers look.
json::Value manifest(const json::Value& x64) { return {{"sources", {{"macos", {{"x64", x64}}}}}}; }

TEST(CodexManifestTest, ReadsOnlyTheMacosX64EntryWithItsRules) {
  struct Case {
    const char* name;
    json::Value document;
    std::optional<std::string> version, url, sha256, app_name;
  };
  // The version is trimmed and a blank one is absent; sha256 is returned exactly as written, so an
  // empty string is kept; the url must be absolute https; the app name is accepted as "Codex" or
  // "ChatGPT" but not "codex".
  const Case cases[] = {
      {"complete", manifest({{"bundleShortVersion", " 1.2.3 "}, {"url", "https://cdn.example/C.dmg"}, {"sha256", " AB"},
                             {"bundleName", "Codex"}}),
       "1.2.3", "https://cdn.example/C.dmg", " AB", "Codex"},
      {"blank version, empty digest", manifest({{"bundleShortVersion", "  "}, {"sha256", ""}}), std::nullopt,
       std::nullopt, "", std::nullopt},
      {"plain http and lower-case name", manifest({{"url", "http://cdn.example/C.dmg"}, {"bundleName", "codex"}}),
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative url, other types", manifest({{"url", "/C.dmg"}, {"bundleShortVersion", 1}, {"bundleName", "ChatGPT"}}),
       std::nullopt, std::nullopt, std::nullopt, "ChatGPT"},
      {"x64 not an object", manifest("1.0"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"other platform", {{"sources", {{"macos", {{"arm64", {{"bundleShortVersion", "1"}}}}}}}}, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clients::codex_update::manifest_current_version(c.document), c.version);
    EXPECT_EQ(clients::codex_update::manifest_download_url(c.document), c.url);
    EXPECT_EQ(clients::codex_update::manifest_macos_sha256(c.document), c.sha256);
    EXPECT_EQ(clients::codex_update::manifest_macos_app_name(c.document), c.app_name);
  }
  EXPECT_TRUE(clients::codex_update::is_https_url("HTTPS://cdn.example:8443/x"));
  EXPECT_FALSE(clients::codex_update::is_https_url("https://"));
  EXPECT_FALSE(clients::codex_update::is_https_url("cdn.example/C.dmg"));
}

// The portal and the mirror on 127.0.0.1, each answering what the test set; installed
// bundles under the temporary HOME and system root, read by the property-list stand-ins.
class CodexUpdateCheckTest : public ::testing::Test {
 protected:
  struct Answer {
    // With the default 404 and empty body, a source the test never sets fails.
    int status = 404;
    std::string body;
  };

  CodexUpdateCheckTest() {
    // The servers start before the context is built, so their origins are known when the settings
    // point at them; the extra CA file lets the HTTPS client accept the mock servers' certificate.
    serve(portal_, "/api/client/codex-distribution", portal_answer_);
    serve(mirror_, "/latest/manifest", mirror_answer_);
    Context context = doubles_.context();
    context.system_root = system_.path();
    context.settings.extra_ca_file = test_certificate().cert_file.string();
    context.settings.portal_production_origin = portal_.origin();
    context.settings.codex_mirror_origin = mirror_.origin();
    scoped_.emplace(std::move(context));
    for (const std::string tool : {"PlistBuddy", "defaults"}) {
      doubles_.script(tool, json::Value::array({{{"exec", standin(tool).string()}}}));
    }
  }

  void serve(MockServer& server, const std::string& path, Answer& answer) {
    // The handler holds a reference to the Answer and locks the mutex, so later answer() calls
    // from the test thread change what the server thread sends without a restart.
    server.server().Get(path, [this, &answer](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.status = answer.status;
      response.set_content(answer.body, "application/json");
    });
    server.start();
  }

  void answer(Answer& which, int status, const json::Value& body) { answer_raw(which, status, body.dump()); }
  void answer_raw(Answer& which, int status, std::string body) {
    std::lock_guard lock(mutex_);
    which = {status, std::move(body)};
  }

  std::mutex mutex_;
  Answer portal_answer_, mirror_answer_;
  TempHome home_;
  TempDir system_;
  ToolDoubles doubles_;
  MockServer portal_, mirror_;
  // Held as an optional so the scope starts only after the context is fully set up in the
  // constructor body.
  std::optional<ScopedContext> scoped_;
};

TEST_F(CodexUpdateCheckTest, TakesTheFirstSourceThatNamesAVersion) {
  // A portal 404 makes the check fall through to the mirror.
  answer_raw(portal_answer_, 404, "gone");
  answer(mirror_answer_, 200, manifest({{"bundleShortVersion", "26.2.0"}, {"url", "https://cdn.example/C.dmg"},
                                        {"sha256", "abc"}, {"bundleName", "Codex"}}));
  auto status = check();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(json::to_compact(to_json(*status)).value(),
            R"({"installed":false,"installationType":null,"currentVersion":null,"latestVersion":"26.2.0",)"
            R"("platform":"macos","architecture":"x86_64","downloadUrl":"https://cdn.example/C.dmg","available":true,)"
            R"("detail":"未检测到 Codex，可直接下载安装"})");
  EXPECT_EQ(status->manifest_app_name, "Codex");
  EXPECT_EQ(status->manifest_sha256, "abc");

  // A portal answer with a version is taken as it is; the mirror is not needed.
  answer(portal_answer_, 200, manifest({{"bundleShortVersion", "26.3.0"}, {"url", "http://cdn.example/C.dmg"}}));
  answer_raw(mirror_answer_, 500, "");
  status = check();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->latest_version, "26.3.0");
  EXPECT_EQ(status->download_url, "");
}

TEST_F(CodexUpdateCheckTest, ListsEverySourceThatFailed) {
  // A portal entry with only a blank version counts as a failed source, so both failures are
  // listed in order (portal, then mirror), joined by "；".
  answer(portal_answer_, 200, manifest({{"bundleShortVersion", " "}}));
  answer_raw(mirror_answer_, 404, "");
  auto status = check();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(),
            "读取 Codex 版本信息失败，所有来源均不可用：127.0.0.1: 返回内容缺少当前系统和架构对应的 Codex 版本；"
            "127.0.0.1: HTTP 状态失败（HTTP status client error (404 Not Found) for url (" +
                mirror_.origin() + "/latest/manifest)）");

  // A non-object document and a body that is not JSON give different reasons, and the mirror's
  // parse error follows the portal's entry.
  answer(portal_answer_, 200, json::Value("not a manifest"));
  answer_raw(mirror_answer_, 200, "{broken");
  status = check();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("；127.0.0.1: JSON 解析失败（"), std::string::npos) << status.error();

  Context unreachable = context();
  // Port 1 refuses the connection, so the portal's entry reads as a connection failure.
  unreachable.settings.portal_production_origin = "https://127.0.0.1:1";
  ScopedContext scoped(std::move(unreachable));
  status = check();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("读取 Codex 版本信息失败，所有来源均不可用：127.0.0.1: 连接失败（")) << status.error();
}

TEST_F(CodexUpdateCheckTest, WithoutAClientTheCheckEndsAtOnce) {
  answer(mirror_answer_, 200, manifest({{"bundleShortVersion", "26.2.0"}}));
  // When no HTTPS client can be made, the check ends with that error and does not try the mirror,
  // even though the mirror would answer.
  platform::https::ScopedClientCreationFailure no_client("out of memory", portal_.origin());
  const auto status = check();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "创建 Codex 版本检查器失败：out of memory");
}

TEST_F(CodexUpdateCheckTest, ComparesTheInstalledVersionNumerically) {
  struct Case {
    const char* installed;
    const char* latest;
    bool available;
    const char* detail;
  };
  // Versions compare part by part as numbers: "1.2" is below "1.2.0", "1.10" is above "1.9", and
  // "2.0-beta" equals "2.0".
  const Case cases[] = {
      {"1.2", "1.2.0", true, "发现可用更新"},
      {"1.10", "1.9", false, "当前已是最新版本"},
      {"1.2.3", "1.2.3", false, "当前已是最新版本"},
      {"2.0-beta", "2.0", false, "当前已是最新版本"},
  };
  // A foreign bundle first in line is skipped.
  write_bundle(system_.path() / "Applications/ChatGPT.app", "com.example.other", "99.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    // The home bundle is rewritten on each case, while the foreign system bundle stays in place
    // for all of them.
    write_bundle(home_.path() / "Applications/Codex.app", "com.openai.codex", c.installed);
    answer(portal_answer_, 200, manifest({{"bundleShortVersion", c.latest}}));
    auto status = check();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->current_version, c.installed);
    EXPECT_EQ(status->available, c.available);
    EXPECT_EQ(status->detail, c.detail);
    // A found bundle reports installationType "macos_app".
    EXPECT_EQ(to_json(*status)["installationType"], "macos_app");
  }
}

}  // namespace
}  // namespace tavo::testing
