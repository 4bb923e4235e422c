/*
 * Checks the Claude Code adapter against its settings.json. A plan writes four env entries,
 * replaces the model and keeps every other setting, and the output is always sorted, indented by
 * two spaces and ends with a newline. Clearing removes those entries again. Malformed files are
 * refused without touching them. inspect reports what is present, and detect finds the first
 * candidate command that is a file.
 */
#include "core/claude.h"

#include <gtest/gtest.h>

#include "fakes/client_files.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Settings live at .claude/settings.json inside a fresh temporary directory for each test.
class ClaudeAdapterTest : public ::testing::Test {
 protected:
  TempDir dir;
  ClaudeAdapter claude{paths_in(dir.path(), ".claude/settings.json")};

  fs::path config() const { return claude.paths().config_path; }
};

// User content with its own env entries, including ANTHROPIC_MODEL, and nested settings of several
// JSON types that must all survive a plan.
constexpr const char* kUserSettings = R"json({
  "permissions": {"deny": ["Bash(rm:*)"], "allow": ["Read"]},
  "env": {"HTTP_PROXY": "http://127.0.0.1:8080", "ANTHROPIC_MODEL": "mine"},
  "model": "opus",
  "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "echo hi"}]}]},
  "cleanupPeriodDays": 30,
  "ratio": 0.5
})json";

TEST_F(ClaudeAdapterTest, PlanWritesTheFourEntriesAndKeepsEverythingElse) {
  write_text(config(), kUserSettings);
  auto plan = claude.plan(relay_profile());
  ASSERT_TRUE(plan) << plan.error().display();
  // The user's ANTHROPIC_MODEL value "mine" is overwritten with the profile's model, HTTP_PROXY is
  // kept, and every object's keys come out sorted.
  EXPECT_EQ(plan->new_content, R"json({
  "cleanupPeriodDays": 30,
  "env": {
    "ANTHROPIC_AUTH_TOKEN": "sk-relay-123456789",
    "ANTHROPIC_BASE_URL": "https://relay.example",
    "ANTHROPIC_MODEL": "gpt-5",
    "HTTP_PROXY": "http://127.0.0.1:8080",
    "TAVO_MANAGED": "1"
  },
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "echo hi",
            "type": "command"
          }
        ],
        "matcher": "Bash"
      }
    ]
  },
  "model": "opus",
  "permissions": {
    "allow": [
      "Read"
    ],
    "deny": [
      "Bash(rm:*)"
    ]
  },
  "ratio": 0.5
}
)json");
  // Previews show the base and the model plus one summary line; the token is never previewed.
  EXPECT_EQ(plan->previews, (std::vector<ChangePreview>{
                                {"env.ANTHROPIC_BASE_URL", "https://relay.example"},
                                {"env.ANTHROPIC_MODEL", "gpt-5"},
                                {"permissions / hooks", "保留其余 Claude Code 设置，只替换Corvel注入的环境变量"}}));

  // Clearing our plan gives the user's settings back (sorted), without their own model.
  write_text(config(), plan->new_content);
  auto clear = claude.plan_clear();
  ASSERT_TRUE(clear);
  auto expected = json::Value::parse(kUserSettings);
  // The plan replaced the user's model with ours, so clearing removes that entry and the user's
  // value is not restored.
  expected["env"].erase("ANTHROPIC_MODEL");
  // Same formatting as the plan: two-space indentation and a trailing newline.
  EXPECT_EQ(clear->new_content, expected.dump(2) + "\n");
}

TEST_F(ClaudeAdapterTest, NoFileGivesANewFileAndAClearOfBraces) {
  auto plan = claude.plan(relay_profile());
  ASSERT_TRUE(plan);
  // No expected content means the plan expects no file to exist yet.
  EXPECT_FALSE(plan->expected_content);
  EXPECT_EQ(plan->new_content,
            "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"sk-relay-123456789\",\n    \"ANTHROPIC_BASE_URL\": "
            "\"https://relay.example\",\n    \"ANTHROPIC_MODEL\": \"gpt-5\",\n    \"TAVO_MANAGED\": \"1\"\n  }\n}\n");
  auto receipt = claude.apply(*plan);
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->created);

  fs::remove(config());
  auto clear = claude.plan_clear();
  ASSERT_TRUE(clear);
  // Clearing with no file yields an empty object instead of an error.
  EXPECT_EQ(clear->new_content, "{}\n");
}

TEST_F(ClaudeAdapterTest, RefusalsLeaveTheFileAsItWas) {
  struct Case {
    std::string content;
    std::string text_start;
    bool inspect_fails;
  };
  // A byte-order mark, blank text, two documents and a duplicate key all fail parsing. A
  // non-object root also makes inspect fail, but a non-object env, null included, is refused only
  // by plan and clear.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "Claude Code settings.json 解析失败：", true},
      {" \n\t", "Claude Code settings.json 解析失败：", true},
      {"{} {}", "Claude Code settings.json 解析失败：", true},
      {"{\"a\": 1, \"a\": 2}", "Claude Code settings.json 解析失败：", true},
      {"[]", "Claude Code settings.json 根节点必须是对象", true},
      {"{\"env\": \"x\"}", "Claude Code settings.json 的 env 必须是对象", false},
      {"{\"env\": null}", "Claude Code settings.json 的 env 必须是对象", false},
  };
  for (const auto& [content, text_start, inspect_fails] : cases) {
    SCOPED_TRACE(content);
    write_text(config(), content);
    for (auto result : {claude.plan(relay_profile()), claude.plan_clear()}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), CoreError::Kind::InvalidClient);
      EXPECT_TRUE(result.error().detail().starts_with(text_start)) << result.error().detail();
    }
    auto inspection = claude.inspect();
    EXPECT_EQ(!inspection, inspect_fails);
    if (inspection) {
      EXPECT_FALSE(inspection->managed);
    }
    // Neither refused plan touched the file.
    EXPECT_EQ(read_text(config()), content);
  }
}

TEST_F(ClaudeAdapterTest, InspectReadsTheEntriesBack) {
  struct Case {
    std::string env;
    bool managed;
    std::optional<std::string> base, hint;
    std::vector<std::string> models;
  };
  // TAVO_MANAGED counts only as the string "1" after trimming, so the number 1 and "true" do not.
  // The key hint is bullets plus at most the last six characters, and a blank model yields no
  // models.
  const Case cases[] = {
      {R"({"TAVO_MANAGED": " 1 ", "ANTHROPIC_AUTH_TOKEN": "abc", "ANTHROPIC_MODEL": " m ", "ANTHROPIC_BASE_URL": "https://r/v1"})",
       true, "https://r/v1", "••••••abc", {"m"}},
      {R"({"TAVO_MANAGED": 1, "ANTHROPIC_AUTH_TOKEN": "sk-0123456789"})", false, {}, "••••••456789", {}},
      {R"({"TAVO_MANAGED": "true", "ANTHROPIC_MODEL": "  "})", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    write_text(config(), "{\"env\": " + c.env + "}");
    auto inspection = claude.inspect();
    ASSERT_TRUE(inspection);
    EXPECT_TRUE(inspection->config_present);
    EXPECT_EQ(inspection->managed, c.managed);
    EXPECT_EQ(inspection->provider, c.managed ? std::optional<std::string>("TAVO") : std::nullopt);
    EXPECT_EQ(inspection->api_base, c.base);
    EXPECT_EQ(inspection->key_hint, c.hint);
    EXPECT_EQ(inspection->models, c.models);
    // Always messages, whether managed or not.
    EXPECT_EQ(inspection->wire_api, "messages");
  }
}

TEST_F(ClaudeAdapterTest, ClearKeepsEnvOnlyWhenSomethingElseIsLeft) {
  // env disappears when only our entries were in it, but stays when another variable is left.
  write_text(config(), R"({"env": {"TAVO_MANAGED": "1", "ANTHROPIC_MODEL": "m"}, "model": "x"})");
  EXPECT_EQ(claude.plan_clear()->new_content, "{\n  \"model\": \"x\"\n}\n");
  write_text(config(), R"({"env": {"TAVO_MANAGED": "1", "FOO": "bar"}})");
  EXPECT_EQ(claude.plan_clear()->new_content, "{\n  \"env\": {\n    \"FOO\": \"bar\"\n  }\n}\n");
}

TEST(AnthropicBaseUrlTest, DropsSlashesAndOneV1) {
  // Blanks and trailing slashes are removed and then one trailing lower-case /v1; "V1" stays, a
  // second /v1 stays, and slashes alone become empty.
  const std::pair<std::string, std::string> cases[] = {
      {" https://r.example/v1/ ", "https://r.example"}, {"https://r.example/v1/v1", "https://r.example/v1"},
      {"https://r.example/V1", "https://r.example/V1"}, {"https://r.example/v2//", "https://r.example/v2"},
      {"///", ""},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(core::claude::anthropic_base_url(base), expected) << base;
}

TEST_F(ClaudeAdapterTest, DetectFindsTheFirstCommandFile) {
  TempDir system;
  // Candidates are tried in order; the first is a directory and the second is absent, so only the
  // third file matches.
  ClaudeAdapter adapter{ClientPaths{config(), dir.path() / "backups",
                                    {dir.path() / ".local/bin/claude", system.path() / "opt/homebrew/bin/claude",
                                     system.path() / "usr/local/bin/claude"}}};
  fs::create_directories(dir.path() / ".local/bin/claude");
  write_text(system.path() / "usr/local/bin/claude", "#!/bin/sh\n");
  const auto detection = adapter.detect();
  EXPECT_EQ(detection.executable_path, system.path() / "usr/local/bin/claude");
  EXPECT_TRUE(detection.installed);
  // No settings file was written, so the config is reported as absent even though the command was
  // found.
  EXPECT_FALSE(detection.config_exists);
}

}  // namespace
}  // namespace tavo::testing
