/*
 * Runs detect_clients through tavo-invoke against a temporary home and a temporary system root,
 * then compares the answer's rows with ones built by row(). Each test writes client files or app
 * bundles, calls detect(), and checks the `ok` array, whose entries come in the order codex,
 * workbuddy, claude. SetUp scripts the PlistBuddy, defaults and launchctl doubles, so every tool
 * call is recorded and then passed on. Tests read those records through calls_of to check which
 * probes ran and with which arguments. publish_key reaches launchctl without going through its
 * double, so its call never shows up in those records.
 */
#include "configuration/detection.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// A codex configuration whose top-level model_provider selects the table inside the managed
// START/END markers; env_key names the variable that detection asks launchctl for when it looks
// for a key hint.
constexpr const char* kCodexConfig = R"(model_provider = "tavo_route"
model = "gpt-5"

# >>> TAVO ROUTE MANAGED START >>>
[model_providers.tavo_route]
name = "TAVO Route"
base_url = "https://relay.example/v1"
env_key = "TAVO_API_KEY"
wire_api = "responses"
requires_openai_auth = false
# <<< TAVO ROUTE MANAGED END <<<
)";

// detect_clients through tavo-invoke, with the property-list tools and launchctl played
// by recording doubles that hand each call on to our stand-ins, and the absolute system
// paths rooted in a temporary folder.
class DetectClientsTest : public ::testing::Test {
 protected:
  TempDir home;
  TempDir system;
  ToolDoubles doubles;

  void SetUp() override {
    (void)doubles.context();
    // Each tool's double is scripted to exec the matching executable returned by standin(), so the
    // detector gets real behaviour while every call is still recorded.
    for (const std::string tool : {"PlistBuddy", "defaults", "launchctl"}) {
      doubles.script(tool, json::Value::array({{{"exec", standin(tool).string()}}}));
    }
  }

  json::Value detect() {
    // Clearing XDG_CONFIG_HOME keeps the caller's environment from changing which files are
    // probed. Each --tool maps an absolute path (or launchctl's bare name) to its recording
    // double.
    auto run = run_invoke({command("detect_clients")},
                          {.home = home.path(),
                           .env = {{"XDG_CONFIG_HOME", std::nullopt}},
                           .args = {"--system-root", system.path().string(), "--tool",
                                    "/usr/libexec/PlistBuddy=" + doubles.path_of("PlistBuddy").string(), "--tool",
                                    "/usr/bin/defaults=" + doubles.path_of("defaults").string(), "--tool",
                                    "launchctl=" + doubles.path_of("launchctl").string()}});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.answers().size(), 1u);
    // An empty value is returned when no answer arrived, so the EXPECTs above report the failure
    // instead of indexing past the end.
    return run.answers().empty() ? json::Value() : run.answers()[0];
  }

  void publish_key(const std::string& key) {
    // Calls launchctl's executable directly rather than its double, so this setenv is not counted
    // by calls_of("launchctl"). HOME points at the temporary home so the published key lands where
    // detect() will read it.
    platform::ProcessSpec spec{standin("launchctl").string(), {"setenv", "TAVO_API_KEY", key}};
    spec.env = {{"HOME", home.path().string()}, {"USERPROFILE", std::nullopt}};
    ASSERT_TRUE(platform::run(spec));
  }

  json::Value row(const std::string& id, bool installed, bool configured, const fs::path& config,
                  const json::Value& executable, const std::string& detail) const {
    // Builds the full expected row with every optional field null and models empty; tests
    // overwrite only the fields their case fills. Any id other than codex or workbuddy gets the
    // third display name.
    return {{"id", id},
            {"name", id == "codex" ? "Codex" : id == "workbuddy" ? "WorkBuddy" : "Claude Desktop"},
            {"installed", installed},
            {"configured", configured},
            {"configPath", config.string()},
            {"executablePath", executable},
            {"startMenuEntry", nullptr},
            {"detail", detail},
            {"provider", nullptr},
            {"apiBase", nullptr},
            {"keyHint", nullptr},
            {"models", json::Value::array()}};
  }
  fs::path codex_config() const { return home.path() / ".codex/config.toml"; }
  fs::path workbuddy_config() const { return home.path() / ".workbuddy/models.json"; }
  fs::path claude_library() const { return home.path() / "Library/Application Support/Claude-3p/configLibrary"; }
};

// The detail text for a client that is neither installed nor configured.
constexpr const char* kNothing = "未检测到客户端，可先配置，随后下载安装";

TEST_F(DetectClientsTest, NothingInstalled) {
  // Claude Desktop's inspection always names its provider "gateway".
  auto claude = row("claude", false, false, claude_library(), nullptr, kNothing);
  // Even with nothing installed, the claude row carries a provider, so the shared row() default
  // has to be overridden here.
  claude["provider"] = "gateway";
  EXPECT_EQ(detect(), (json::Value{{"ok",
                                    {row("codex", false, false, codex_config(), nullptr, kNothing),
                                     row("workbuddy", false, false, workbuddy_config(), nullptr, kNothing),
                                     claude}}}));
  // With no client configured, no key lookup is made.
  EXPECT_TRUE(doubles.calls_of("launchctl").empty());
}

TEST_F(DetectClientsTest, AManagedWorkBuddy) {
  const fs::path app = home.path() / "Applications/WorkBuddy.app";
  fs::create_directories(app);
  // Of the three entries, only those with vendor TAVO appear in models: "mine" has no vendor and
  // is left out, while gpt-5-mini is listed even though it lacks tavoManaged.
  write_text(workbuddy_config(), R"([{"id": "mine"}, {"id": "gpt-5", "tavoManaged": true, "vendor": "TAVO",
    "url": "https://relay.example/v1/chat/completions", "apiKey": "sk-relay-123456789"}, {"id": "gpt-5-mini", "vendor": "TAVO"}])");
  auto expected = row("workbuddy", true, true, workbuddy_config(), app.string(), "已检测到客户端，当前已接入 TAVO");
  expected["provider"] = "TAVO";
  // The base is the managed entry's url with its /chat/completions suffix removed.
  expected["apiBase"] = "https://relay.example/v1";
  // The hint keeps the last six characters of the key: "sk-relay-123456789" ends in 456789, which
  // follows six bullets.
  expected["keyHint"] = "••••••456789";
  expected["models"] = {"gpt-5", "gpt-5-mini"};
  EXPECT_EQ(detect()["ok"][1], expected);
}

TEST_F(DetectClientsTest, ACodexBundleWithAnotherIdentifierIsNoCodex) {
  write_bundle(system.path() / "Applications/ChatGPT.app", "com.example.chat", "1.0");
  EXPECT_EQ(detect()["ok"][0], row("codex", false, false, codex_config(), nullptr, kNothing));
  const auto probes = doubles.calls_of("PlistBuddy");
  ASSERT_FALSE(probes.empty());
  // args[2] of the second PlistBuddy probe is the Info.plist path, which shows that the bundle
  // under the system root was inspected.
  EXPECT_EQ(probes[1]["args"][2], (system.path() / "Applications/ChatGPT.app/Contents/Info.plist").string());
  // The bundle identifier does not match, so its version is never read.
  EXPECT_TRUE(doubles.calls_of("defaults").empty());
}

TEST_F(DetectClientsTest, AConnectedCodexWithAndWithoutAPublishedKey) {
  const fs::path app = home.path() / "Applications/Codex.app";
  write_bundle(app, "com.openai.codex", "26.1");
  write_text(codex_config(), kCodexConfig);
  auto expected = row("codex", true, true, codex_config(), app.string(), "已检测到客户端，当前已接入 TAVO");
  expected["provider"] = "tavo_route";
  expected["apiBase"] = "https://relay.example/v1";
  expected["models"] = {"gpt-5"};

  // No key has been published yet, so the first detection leaves keyHint null.
  EXPECT_EQ(detect()["ok"][0], expected);
  publish_key("sk-relay-123456789");
  expected["keyHint"] = "••••••456789";
  EXPECT_EQ(detect()["ok"][0], expected);

  const auto launchctl = doubles.calls_of("launchctl");
  // Two getenv calls, one for each detect(); publish_key's setenv bypasses the double and is not
  // counted.
  ASSERT_EQ(launchctl.size(), 2u);
  for (const auto& call : launchctl) EXPECT_EQ(call["args"], json::Value({"getenv", "TAVO_API_KEY"}));
  ASSERT_FALSE(doubles.calls_of("defaults").empty());
  EXPECT_EQ(doubles.calls_of("defaults")[0]["args"],
            json::Value({"read", (app / "Contents/Info").string(), "CFBundleShortVersionString"}));
}

TEST_F(DetectClientsTest, ACodexSignedInWithItsOwnAccountButNotInstalled) {
  write_text(home.path() / ".codex/auth.json", R"({"auth_mode": "chatgpt", "tokens": {"access_token": "a"}})");
  // A chatgpt-mode auth.json alone marks the row configured even though no bundle is present.
  EXPECT_EQ(detect()["ok"][0], row("codex", false, true, codex_config(), nullptr, "配置已写入，但未检测到客户端，请先下载安装"));
  // In this case the key is never looked up through launchctl.
  EXPECT_TRUE(doubles.calls_of("launchctl").empty());
}

TEST_F(DetectClientsTest, AClientFileThatDoesNotParseFailsTheWholeDetection) {
  write_text(workbuddy_config(), "[1,");
  const auto answer = detect();
  ASSERT_TRUE(answer.contains("err"));
  // A truncated models.json turns the whole answer into an err rather than one failed row.
  EXPECT_TRUE(answer["err"].get<std::string>().starts_with("客户端配置无效：WorkBuddy models.json 解析失败："))
      << answer.dump();
}

}  // namespace
}  // namespace tavo::testing
