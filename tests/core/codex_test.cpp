/*
 * Tests how CodexAdapter plans, clears and inspects config.toml, and tests the line helpers
 * root_value and set_root_value. plan sets the root model_provider and model lines and adds a
 * marked managed block. It reparses the result and gives the same bytes when run on its own
 * output. plan_clear takes back what plan added, and inspect reports presence, ownership and the
 * root values. Golden fixtures fix the exact bytes, and an incomplete or duplicated marker makes
 * every operation fail with one error.
 */
#include "core/codex.h"

#include <gtest/gtest.h>

#include "fakes/client_files.h"
#include "fakes/temp_home.h"
#include "platform/toml.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Fixtures are resolved against TAVO_SOURCE_DIR, so the tests read the files in the source tree
// wherever they run.
fs::path fixture(const std::string& name) { return fs::path(TAVO_SOURCE_DIR) / "tests/core/fixtures/codex" / name; }

class CodexAdapterTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members initialize in declaration order, so dir must stay above codex, whose config path is
  // built from it.
  CodexAdapter codex{paths_in(dir.path(), ".codex/config.toml")};

  fs::path config() const { return codex.paths().config_path; }
  void write_config(const std::string& text) const { write_text(config(), text); }
};

// Each fixture <case>.in.toml (none: no file) plans into <case>.out.toml or fails with <case>.err.txt.
TEST_F(CodexAdapterTest, PlansGoldenFixtures) {
  for (const std::string name : {"no_file", "comments_only", "other_provider", "crlf", "trailing_blank_lines",
                                 "foreign_table", "two_starts", "end_before_start"}) {
    SCOPED_TRACE(name);
    // The file is removed first so the no_file case plans against an absent config even after an
    // earlier case wrote one.
    fs::remove(config());
    const bool has_input = fs::exists(fixture(name + ".in.toml"));
    if (has_input) write_config(read_text(fixture(name + ".in.toml")));
    const auto before = has_input ? read_text(config()) : std::string();

    auto plan = codex.plan(relay_profile());
    // An error fixture means the plan must fail with exactly that text as an invalid-client error,
    // and the file on disk must be left byte for byte as it was.
    if (fs::exists(fixture(name + ".err.txt"))) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), CoreError::invalid_client(read_text(fixture(name + ".err.txt"))));
      EXPECT_EQ(has_input ? read_text(config()) : std::string(), before);
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(plan->new_content, read_text(fixture(name + ".out.toml")));
    EXPECT_TRUE(platform::parse_toml(plan->new_content));
    // expected_content is set only when a file existed. That is the value filesystem::apply
    // compares against the disk before writing.
    EXPECT_EQ(plan->expected_content.has_value(), has_input);
    // The base_url and model previews come from relay_profile, and the provider preview names the
    // managed entry.
    EXPECT_EQ(plan->previews, (std::vector<ChangePreview>{{"provider", "新增或更新受管的 TAVO Route 服务商"},
                                                          {"base_url", "https://relay.example/v1"},
                                                          {"model", "gpt-5"}}));

    // Planning over our own output gives the same bytes.
    write_config(plan->new_content);
    auto again = codex.plan(relay_profile());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->new_content, plan->new_content);
  }
}

TEST_F(CodexAdapterTest, ClearAfterApplyGivesTheUsersLinesBack) {
  struct Case {
    std::string input;
    std::string cleared;
  };
  // The third case shows that clear also drops the user's own root model line, because plan
  // overwrote it with the relay model, and that CRLF comes back as LF. The fourth case shows
  // trailing blank lines are trimmed.
  const Case cases[] = {
      {"", ""},
      {"# Codex settings\n# kept by hand\n", "# Codex settings\n# kept by hand\n"},
      {"model = \"o3\"\r\n# note\r\n[tools]\r\nweb_search = true\r\n", "# note\n[tools]\nweb_search = true\n"},
      {"approval_policy = \"never\"\n\n[profiles.work]\nmodel = \"o4-mini\"\n\n\n",
       "approval_policy = \"never\"\n\n[profiles.work]\nmodel = \"o4-mini\"\n"},
  };
  for (const auto& [input, cleared] : cases) {
    SCOPED_TRACE(input);
    fs::remove(config());
    if (!input.empty()) write_config(input);
    auto plan = codex.plan(relay_profile());
    ASSERT_TRUE(plan);
    // The plan is applied so plan_clear reads the adapter's own output rather than the input.
    ASSERT_TRUE(codex.apply(*plan));
    auto clear = codex.plan_clear();
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->new_content, cleared);
    EXPECT_EQ(clear->previews,
              (std::vector<ChangePreview>{{"provider", "移除 TAVO Route 受管配置，保留其他 Codex 设置"}}));
  }
}

TEST_F(CodexAdapterTest, ClearKeepsRootLinesOfAnotherProvider) {
  // A comment after the value keeps it from reading as ours; only the block goes.
  write_config("model_provider = \"tavo_route\" # mine\nmodel = \"o3\"\n\n" + read_text(fixture("no_file.out.toml")).substr(47));
  auto clear = codex.plan_clear();
  ASSERT_TRUE(clear);
  // The annotated provider line and the user's model line survive, and the block goes together
  // with the blank line before it.
  EXPECT_EQ(clear->new_content, "model_provider = \"tavo_route\" # mine\nmodel = \"o3\"\n");
}

TEST_F(CodexAdapterTest, PlanEdgeCases) {
  struct Case {
    std::string input;
    std::string expected_start;  // of the new content, or the error text
    bool fails;
  };
  // model="o3" without spaces is not read as the root model line, so plan adds a second model key
  // and the generated TOML fails to reparse. "model = " fails while parsing the input, and the
  // 0xFF byte is refused as non-UTF-8 text.
  const Case cases[] = {
      // A model line after a table header is not a root line.
      {"[profiles.work]\nmodel = \"o4-mini\"\n",
       "model_provider = \"tavo_route\"\nmodel = \"gpt-5\"\n[profiles.work]\nmodel = \"o4-mini\"\n\n", false},
      // Whitespace only: planned like no file.
      {" \n\t\n", "model_provider = \"tavo_route\"\nmodel = \"gpt-5\"\n\n# >>>", false},
      {"model=\"o3\"\n", "生成的 Codex TOML 无效：", true},
      {"model = \n", "Codex TOML 解析失败：", true},
      {"model = \"\xff\"\n", "Codex config.toml 不是 UTF-8 文本", true},
  };
  for (const auto& [input, expected_start, fails] : cases) {
    SCOPED_TRACE(input);
    write_config(input);
    auto plan = codex.plan(relay_profile());
    if (fails) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().kind(), CoreError::Kind::InvalidClient);
      EXPECT_TRUE(plan.error().detail().starts_with(expected_start)) << plan.error().detail();
    } else {
      ASSERT_TRUE(plan) << plan.error().display();
      EXPECT_TRUE(plan->new_content.starts_with(expected_start)) << plan->new_content;
      // expected_content holds the raw input even when it is only whitespace, so apply still
      // checks the file is unchanged.
      EXPECT_EQ(plan->expected_content, input);
    }
  }
}

TEST_F(CodexAdapterTest, InvalidProfileIsRefusedBeforeReading) {
  write_config("not toml at all [");
  auto profile = relay_profile();
  // A key of spaces counts as empty. The profile is checked before the file is read, otherwise the
  // unparsable config would give a TOML error instead.
  profile.api_key = "  ";
  EXPECT_EQ(codex.plan(profile).error(), CoreError::invalid_service("服务 Key 不能为空"));
}

TEST_F(CodexAdapterTest, InspectReportsTheUsualStates) {
  struct Case {
    std::optional<std::string> file;
    bool present, managed;
    std::optional<std::string> provider, api_base, wire_api;
    std::vector<std::string> models;
  };
  // This is what plan writes into a fresh file, so it inspects as managed with the relay's
  // provider, base URL, wire API and model.
  const std::string configured = read_text(fixture("no_file.out.toml"));
  // Whitespace-only text counts as no config. An empty model string is still reported as one
  // model. key_hint is empty in every state.
  const Case cases[] = {
      {std::nullopt, false, false, {}, {}, {}, {}},
      {" \n", false, false, {}, {}, {}, {}},
      {configured, true, true, "tavo_route", "https://relay.example/v1", "responses", {"gpt-5"}},
      {"model = \"o3\"\nmodel_provider = \"azure\"\n", true, false, "azure", {}, {}, {"o3"}},
      {"model = \"\"\n", true, false, {}, {}, {}, {""}},
      // The START text inside a line is no marker, yet marks the file as touched by us.
      {"# see # >>> TAVO ROUTE MANAGED START >>>\n", true, true, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<none>"));
    fs::remove(config());
    if (c.file) write_config(*c.file);
    auto inspection = codex.inspect();
    ASSERT_TRUE(inspection) << inspection.error().display();
    EXPECT_EQ(inspection->config_present, c.present);
    EXPECT_EQ(inspection->managed, c.managed);
    EXPECT_EQ(inspection->provider, c.provider);
    EXPECT_EQ(inspection->api_base, c.api_base);
    EXPECT_EQ(inspection->wire_api, c.wire_api);
    EXPECT_EQ(inspection->models, c.models);
    EXPECT_EQ(inspection->key_hint, std::nullopt);
  }
}

TEST_F(CodexAdapterTest, BrokenMarkersFailEveryOperation) {
  // A lone START with surrounding spaces still counts as a marker, unlike START text inside a
  // comment line. A lone START and a lone END are both incomplete, and inspect, plan and
  // plan_clear all return the same error.
  for (const std::string text : {"  # >>> TAVO ROUTE MANAGED START >>>  \n", "# <<< TAVO ROUTE MANAGED END <<<\n"}) {
    write_config(text);
    const auto broken = CoreError::invalid_client("TAVO 受管标记不完整或重复");
    EXPECT_EQ(codex.inspect().error(), broken);
    EXPECT_EQ(codex.plan(relay_profile()).error(), broken);
    EXPECT_EQ(codex.plan_clear().error(), broken);
  }
}

TEST(CodexLineRoutinesTest, RootValueAndSetRootValue) {
  // Leading indentation is allowed, and only the opening quote is stripped, so a trailing comment
  // stays in the value. This is why the commented tavo_route line in
  // ClearKeepsRootLinesOfAnotherProvider is not read as the adapter's own.
  EXPECT_EQ(core::codex::root_value("  model = \"o3\" # fast\n", "model"), "o3\" # fast");
  // Lines after a table header are not searched, and the separator must be exactly one space, "="
  // and one space.
  EXPECT_EQ(core::codex::root_value("[t]\nmodel = \"o3\"\n", "model"), std::nullopt);
  EXPECT_EQ(core::codex::root_value("model  = \"o3\"\n", "model"), std::nullopt);

  std::vector<std::string> lines = {"a = 1", "  model = \"x\"", "[t]", "model = \"y\""};
  // With 2, only the lines before "[t]" count as root. The indented root line is rewritten in
  // canonical form, while the table's model line stays.
  core::codex::set_root_value(lines, 2, "model", "z");
  EXPECT_EQ(lines, (std::vector<std::string>{"a = 1", "model = \"z\"", "[t]", "model = \"y\""}));
  // When the key has no root line, the new line is put at the front.
  core::codex::set_root_value(lines, 2, "model_provider", "p");
  EXPECT_EQ(lines.front(), "model_provider = \"p\"");
}

}  // namespace
}  // namespace tavo::testing
