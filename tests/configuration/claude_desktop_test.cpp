/*
 * Exercises the Claude Desktop configuration module under a temporary home. Apply writes a gateway
 * profile named after kId into every library it finds and records it in that library's _meta.json
 * index through appliedId, previousAppliedId and entries. Disable undoes both. The tests also
 * cover root discovery, status reporting and the same operations reached through the command
 * table. XDG_CONFIG_HOME is unset so every library lives under home/.config.
 */
#include "configuration/claude_desktop.h"

#include <gtest/gtest.h>

#include "core/claude_desktop.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Profile files are named kId + ".json", and the index entries carry this same id.
constexpr const char* kId = "3f7a1c2e-8b4d-4e6a-9c1f-0000000f24a1";

class ClaudeDesktopTest : public ::testing::Test {
 protected:
  TempHome home;
  // Unsets XDG_CONFIG_HOME for the fixture's lifetime; config() assumes the libraries sit under
  // home/.config.
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  fs::path config() const { return home.path() / ".config"; }
  // Defaults to the Claude-3p root; the Claude root is passed explicitly where a test needs a
  // second library.
  fs::path library(const std::string& root = "Claude-3p") const { return config() / root / "configLibrary"; }
  json::Value meta(const std::string& root = "Claude-3p") const {
    return json::Value::parse(read_text(library(root) / "_meta.json"));
  }
};

// Each case gives an index before apply, the index expected after apply (checked again after a
// second apply to show it is idempotent), and the index after disable. In case two, appliedId X
// becomes kId, X moves to previousAppliedId, and ours is appended after X's entry; disable puts X
// back and drops previousAppliedId and our entry. In case three, already applied, the previous id
// stays X. An "entries" value that is not a list is replaced, and an older previousAppliedId Y is
// overwritten. A null appliedId is kept as a null previousAppliedId and restored.
TEST_F(ClaudeDesktopTest, AppliedIdMovesThroughApplyAndDisable) {
  const json::Value other_entry = {{"id", "X"}, {"name", "Theirs"}};
  const json::Value ours = {{"id", kId}, {"name", "CorvelSkiffwell"}};
  struct Case {
    json::Value before, after_apply, after_disable;
  };
  const Case cases[] = {
      {json::Value::object(),
       {{"appliedId", kId}, {"entries", {ours}}},
       {{"entries", json::Value::array()}}},
      {{{"appliedId", "X"}, {"entries", {other_entry}}, {"keep", {{"b", 1}, {"a", 2}}}},
       {{"appliedId", kId}, {"previousAppliedId", "X"}, {"entries", {other_entry, ours}}, {"keep", {{"a", 2}, {"b", 1}}}},
       {{"appliedId", "X"}, {"entries", {other_entry}}, {"keep", {{"a", 2}, {"b", 1}}}}},
      {{{"appliedId", kId}, {"previousAppliedId", "X"}, {"entries", {ours}}},
       {{"appliedId", kId}, {"previousAppliedId", "X"}, {"entries", {ours}}},
       {{"appliedId", "X"}, {"entries", json::Value::array()}}},
      {{{"appliedId", kId}, {"entries", "not a list"}},
       {{"appliedId", kId}, {"entries", {ours}}},
       {{"entries", json::Value::array()}}},
      {{{"appliedId", "X"}, {"previousAppliedId", "Y"}},
       {{"appliedId", kId}, {"previousAppliedId", "X"}, {"entries", {ours}}},
       {{"appliedId", "X"}, {"entries", json::Value::array()}}},
      {{{"appliedId", nullptr}},
       {{"appliedId", kId}, {"previousAppliedId", nullptr}, {"entries", {ours}}},
       {{"appliedId", nullptr}, {"entries", json::Value::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.dump());
    // Clears every library, so each case starts with only the index written on the next line.
    fs::remove_all(config());
    write_text(library() / "_meta.json", c.before.dump());
    auto applied = configuration::claude_desktop::apply("https://relay.example", "sk-1", {"m1"});
    ASSERT_TRUE(applied) << applied.error();
    // apply answers with the profile paths it wrote, one per library found.
    EXPECT_EQ(*applied, std::vector<fs::path>{library() / (std::string(kId) + ".json")});
    EXPECT_EQ(meta(), c.after_apply);
    ASSERT_TRUE(configuration::claude_desktop::apply("https://relay.example", "sk-1", {"m1"}));
    EXPECT_EQ(meta(), c.after_apply);
    ASSERT_TRUE(configuration::claude_desktop::disable());
    EXPECT_EQ(meta(), c.after_disable);
    // disable deletes our profile file as well as editing the index.
    EXPECT_FALSE(fs::exists(library() / (std::string(kId) + ".json")));
  }
}

// The profile is written with sorted keys and a two-space indent. Models keep their given order,
// duplicates included, and each carries a labelOverride equal to its name. The file gets mode
// 0600, and a leading UTF-8 byte order mark on the index survives both apply and disable.
TEST_F(ClaudeDesktopTest, WritesTheProfileSortedAndKeepsAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  write_text(library() / "_meta.json", bom + R"({"entries": [{"id": "X"}], "appliedId": "X"})");
  ASSERT_TRUE(configuration::claude_desktop::apply("https://relay.example", "sk-1", {"m1", "m2", "m1"}));
  EXPECT_EQ(read_text(library() / (std::string(kId) + ".json")), R"({
  "coworkEgressAllowedHosts": [
    "*"
  ],
  "disableDeploymentModeChooser": true,
  "inferenceGatewayApiKey": "sk-1",
  "inferenceGatewayAuthScheme": "bearer",
  "inferenceGatewayBaseUrl": "https://relay.example",
  "inferenceModels": [
    {
      "labelOverride": "m1",
      "name": "m1"
    },
    {
      "labelOverride": "m2",
      "name": "m2"
    },
    {
      "labelOverride": "m1",
      "name": "m1"
    }
  ],
  "inferenceProvider": "gateway"
})");
  EXPECT_EQ(file_mode(library() / (std::string(kId) + ".json")), 0600u);
  const std::string applied = read_text(library() / "_meta.json");
  // Keys are sorted on rewrite, so appliedId now comes before entries even though the original
  // text had entries first.
  EXPECT_TRUE(applied.starts_with(bom + "{\n  \"appliedId\""));
  ASSERT_TRUE(configuration::claude_desktop::disable());
  EXPECT_EQ(read_text(library() / "_meta.json"), bom + "{\n  \"appliedId\": \"X\",\n  \"entries\": [\n    {\n      \"id\": \"X\"\n    }\n  ]\n}");
}

// Roots come in this order: the app-data root, then .config/Claude-3p, then .config/Claude, then a
// Packages directory. Of the three Packages directories only the Claude_abc one, whose leaf is
// Claude-3p, is listed. apply writes one profile per root, the app-data one first.
TEST_F(ClaudeDesktopTest, FindsEveryLibraryInOrder) {
  const fs::path app_data_root = home.app_data() / "Claude-3p";
  fs::create_directories(app_data_root);
  fs::create_directories(config() / "Claude-3p");
  fs::create_directories(config() / "Claude");
  fs::create_directories(config() / "Packages/Claude_abc/LocalCache/Local/Claude-3p");
  fs::create_directories(config() / "Packages/Claude/LocalCache/Local/Claude");
  fs::create_directories(config() / "Packages/AnthropicPBC.Claud/LocalCache/Local/Claude");
  std::vector<fs::path> roots;
  for (const auto& root : configuration::claude_desktop::config_roots()) roots.push_back(root.root);
  EXPECT_EQ(roots, (std::vector<fs::path>{app_data_root, config() / "Claude-3p", config() / "Claude",
                                          config() / "Packages/Claude_abc/LocalCache/Local/Claude-3p"}));

  auto applied = configuration::claude_desktop::apply("https://r", "k", {"m"});
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->size(), 4u);
  EXPECT_EQ(applied->front(), app_data_root / "configLibrary" / (std::string(kId) + ".json"));
  EXPECT_TRUE(core::claude_desktop::profile_written(app_data_root / "configLibrary"));
}

// The unparsable index in Claude-3p makes apply fail with an error naming that file. The file
// stays byte-for-byte unchanged and no profile is written beside it, yet the Claude library is
// still applied. disable likewise reports failure while still clearing the Claude index.
TEST_F(ClaudeDesktopTest, AnIndexThatDoesNotParseIsLeftAloneAndReported) {
  fs::create_directories(config() / "Claude");
  write_text(library() / "_meta.json", "{\"entries\": [");
  auto applied = configuration::claude_desktop::apply("https://r", "k", {"m"});
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with("写 " + (library() / "_meta.json").string() + " 失败：")) << applied.error();
  EXPECT_EQ(read_text(library() / "_meta.json"), "{\"entries\": [");
  EXPECT_FALSE(fs::exists(library() / (std::string(kId) + ".json")));
  // The other library was still written.
  EXPECT_EQ(meta("Claude")["appliedId"], kId);

  auto disabled = configuration::claude_desktop::disable();
  ASSERT_FALSE(disabled);
  EXPECT_EQ(read_text(library() / "_meta.json"), "{\"entries\": [");
  EXPECT_FALSE(meta("Claude").contains("appliedId"));
}

// With no library, apply refuses but disable succeeds with nothing to do. Once a root exists, an
// empty model list or a blank key is refused before anything is created. disable then writes "{}"
// as a fresh index.
TEST_F(ClaudeDesktopTest, RefusalsAndEmptyMachines) {
  EXPECT_EQ(configuration::claude_desktop::apply("https://r", "k", {"m"}).error(),
            "没有找到 Claude Desktop 的配置目录（未安装或从未启动过）");
  EXPECT_TRUE(configuration::claude_desktop::disable());
  fs::create_directories(config() / "Claude-3p");
  EXPECT_EQ(configuration::claude_desktop::apply("https://r", "k", {}).error(), "模型列表为空，无法接入");
  EXPECT_EQ(configuration::claude_desktop::apply("https://r", " ", {"m"}).error(), "API Key 为空，无法接入");
  EXPECT_FALSE(fs::exists(library()));
  ASSERT_TRUE(configuration::claude_desktop::disable());
  EXPECT_EQ(read_text(library() / "_meta.json"), "{}");
}

// Through the command table, a base URL with no host and a non-http scheme both fail validation.
// The third command's surrounding spaces and trailing slashes are trimmed from the URL and the
// key. Answers come back as {"ok":...} or {"err":...}.
TEST_F(ClaudeDesktopTest, CommandsThroughTheTable) {
  fs::create_directories(config() / "Claude-3p");
  const InvokeOptions options{.home = home.path(), .env = {{"XDG_CONFIG_HOME", std::nullopt}}};
  auto run = run_invoke(
      {command("apply_claude_desktop_config", {{"baseUrl", "https://"}, {"apiKey", "k"}, {"models", {"m"}}}),
       command("apply_claude_desktop_config", {{"baseUrl", "ftp://r"}, {"apiKey", "k"}, {"models", {"m"}}}),
       command("apply_claude_desktop_config",
               {{"baseUrl", " https://relay.example// "}, {"apiKey", " sk-1 "}, {"models", {"m1", "m2"}}})},
      options);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const fs::path profile = library() / (std::string(kId) + ".json");
  EXPECT_EQ(run.answers(), (std::vector<json::Value>{{{"err", "网关地址必须以 http:// 或 https:// 开头"}},
                                                     {{"err", "网关地址必须以 http:// 或 https:// 开头"}},
                                                     {{"ok", {profile.string()}}}}));
  const auto written = json::Value::parse(read_text(profile));
  EXPECT_EQ(written["inferenceGatewayApiKey"], "sk-1");
  EXPECT_EQ(written["inferenceGatewayBaseUrl"], "https://relay.example");

  run = run_invoke({command("claude_desktop_status"), command("disable_claude_desktop_config"),
                    command("claude_desktop_status")},
                   options);
  // Status reflects the profile before disable. disable answers null, and afterwards nothing is
  // configured or applied, though the library still counts as installed.
  EXPECT_EQ(run.answers(),
            (std::vector<json::Value>{
                {{"ok", {{"installed", true}, {"configured", true}, {"applied", true}, {"gateway", "https://relay.example"}, {"models", {"m1", "m2"}}}}},
                {{"ok", nullptr}},
                {{"ok", {{"installed", true}, {"configured", false}, {"applied", false}, {"gateway", nullptr}, {"models", json::Value::array()}}}}}));
}

// Status JSON keeps its own key order, not sorted, with no spaces. A profile that is not an object
// counts only as installed. Model entries that are not objects or whose name is not a string are
// skipped, and applied stays false because the Claude library has no index naming kId.
TEST_F(ClaudeDesktopTest, StatusIsCompactJsonInItsKeyOrder) {
  EXPECT_EQ(configuration::claude_desktop::status().to_json().dump(),
            R"({"installed":false,"configured":false,"applied":false,"gateway":null,"models":[]})");
  fs::create_directories(config() / "Claude");
  write_text(library("Claude") / (std::string(kId) + ".json"), "[1]");
  EXPECT_EQ(configuration::claude_desktop::status().to_json().dump(),
            R"({"installed":true,"configured":false,"applied":false,"gateway":null,"models":[]})");
  write_text(library("Claude") / (std::string(kId) + ".json"),
             R"({"inferenceGatewayBaseUrl": "https://g", "inferenceModels": [{"name": "a"}, {"name": 1}, "b", {"name": "c"}]})");
  EXPECT_EQ(configuration::claude_desktop::status().to_json().dump(),
            R"({"installed":true,"configured":true,"applied":false,"gateway":"https://g","models":["a","c"]})");
}

}  // namespace
}  // namespace tavo::testing
