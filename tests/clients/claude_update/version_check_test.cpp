/*
 * Tests for Claude Code version handling: parse_version pulls a dotted version out of free text,
 * update_available compares two optional versions, and check merges the installed program's answer
 * with the registry's answer into one status record. The fixture test class supplies a fake
 * installed `claude` script, a registry answer and the home and system roots that
 * installed_executable searches.
 */
#include "clients/claude_update/version_check.h"

#include "clients/claude_update/claude_code_fixture.h"

namespace tavo::clients::claude_update {
namespace {

TEST(ClaudeVersionTest, ParseTakesTheFirstThreePartNumber) {
  // Only a run of exactly three numbers counts: a fourth part, a trailing dot or an empty part
  // rejects a candidate, while a two-part candidate is skipped so a later one can match, as in
  // "claude 2.1 then 3.4.5".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2.0.14 (Claude Code)", "2.0.14"},
      {"Claude Code 1.2.3-beta", "1.2.3"},
      {"v10.20.30\n", "10.20.30"},
      {"claude 2.1 then 3.4.5", "3.4.5"},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..2.3 .1.2", std::nullopt},
      {"claude 2.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parse_version(text), version) << text;
}

TEST(ClaudeVersionTest, AnUpdateIsAvailableOnlyForAGreaterKnownVersion) {
  struct Case {
    std::optional<std::string> current;
    std::optional<std::string> latest;
    bool available;
  };
  // A missing part sorts below zero ("2.0" to "2.0.0" is an update), a suffix such as "-beta" adds
  // nothing, and an unknown side on either end never offers an update.
  const Case cases[] = {
      {"2.0.9", "2.0.10", true},  {"2.0.0", "2.0", false},   {"2.0.1", "2.0.1-beta", false},
      {"2.0.14", "2.0.14", false}, {"2.0", "2.0.0", true},    {"3.0.0", "2.9.9", false},
      {std::nullopt, "2.0.0", false}, {"2.0.0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_available(c.current, c.latest), c.available)
        << c.current.value_or("none") << " -> " << c.latest.value_or("none");
  }
}

using ClaudeUpdateCheckTest = ClaudeCodeTest;

TEST_F(ClaudeUpdateCheckTest, AnswersTheFullRecordWhenNothingIsInstalled) {
  // The registry's version is trimmed of surrounding whitespace; without an installed program
  // `available` stays false even though the latest version is known.
  serve_registry(200, R"({"name":"@anthropic-ai/claude-code","version":" 2.0.14\n"})");
  const auto status = check();
  // The whole record is compared as compact JSON, so key names, key order and explicit nulls are
  // all part of what is checked.
  EXPECT_EQ(json::to_compact(to_json(status)).value(),
            R"({"installed":false,"installationType":null,"currentVersion":null,"latestVersion":"2.0.14",)"
            R"("platform":"macos","architecture":"x86_64","downloadUrl":")" + script_url() +
                R"(","available":false,"detail":"未检测到 Claude Code，可通过官方脚本一键安装"})");
}

TEST_F(ClaudeUpdateCheckTest, CombinesTheProbeAndTheRegistry) {
  struct Case {
    std::string name;
    std::string claude;  // shell lines of the installed claude
    int registry_status;
    std::string registry_body;
    std::optional<std::string> current;
    std::optional<std::string> latest;
    bool available;
    std::string detail;
  };
  // The version may come from stdout or stderr; any registry failure (non-200, non-string, blank,
  // not JSON) leaves only `latest` unknown, while a nonzero exit or an unparsable answer counts as
  // not installed.
  const Case cases[] = {
      {"update", "echo '2.0.9 (Claude Code)'", 200, R"({"version":"2.0.10"})", "2.0.9", "2.0.10", true, "发现可用更新"},
      {"same", "echo 2.0.14", 200, R"({"version":"2.0.14"})", "2.0.14", "2.0.14", false, "当前已是最新版本"},
      {"stderr only", "echo 'claude 2.0.3' >&2", 200, R"({"version":"2.0.3"})", "2.0.3", "2.0.3", false,
       "当前已是最新版本"},
      {"registry 404", "echo 2.0.3", 404, R"({"version":"2.0.4"})", "2.0.3", std::nullopt, false,
       "已安装（暂时无法获取最新版本信息）"},
      {"number", "echo 2.0.3", 200, R"({"version":204})", "2.0.3", std::nullopt, false,
       "已安装（暂时无法获取最新版本信息）"},
      {"blank", "echo 2.0.3", 200, R"({"version":"  "})", "2.0.3", std::nullopt, false,
       "已安装（暂时无法获取最新版本信息）"},
      {"not json", "echo 2.0.3", 200, "<html>", "2.0.3", std::nullopt, false, "已安装（暂时无法获取最新版本信息）"},
      {"exit 1", "echo 2.0.3; exit 1", 200, R"({"version":"2.0.4"})", std::nullopt, "2.0.4", false,
       "未检测到 Claude Code，可通过官方脚本一键安装"},
      {"two parts", "echo 'claude 2.1'", 200, R"({"version":"2.0.4"})", std::nullopt, "2.0.4", false,
       "未检测到 Claude Code，可通过官方脚本一键安装"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces both the installed script and the registry answer, so no case depends on
    // the one before it.
    install_fake_claude(c.claude);
    serve_registry(c.registry_status, c.registry_body);
    const auto status = check();
    EXPECT_EQ(status.installed, c.current.has_value());
    // installationType is "installed" exactly when a current version was read, and null otherwise.
    EXPECT_EQ(status.installation_type, c.current ? std::optional<std::string>("installed") : std::nullopt);
    EXPECT_EQ(status.current_version, c.current);
    EXPECT_EQ(status.latest_version, c.latest);
    EXPECT_EQ(status.available, c.available);
    EXPECT_EQ(status.detail, c.detail);
  }
}

TEST_F(ClaudeUpdateCheckTest, LooksOnlyAtTheFirstCandidateThatIsAFile) {
  // A folder in the home candidate's place is passed over; the system one is found.
  std::filesystem::create_directories(home_.path() / ".local" / "bin" / "claude");
  const auto system_claude = system_.path() / "opt" / "homebrew" / "bin" / "claude";
  std::filesystem::create_directories(system_claude.parent_path());
  testing::write_text(system_claude, "#!/bin/sh\necho 1.0.0\n");
  // The system candidate must be executable for probe_version to run it and read "1.0.0".
  std::filesystem::permissions(system_claude, std::filesystem::perms(0755));
  EXPECT_EQ(installed_executable(), system_claude);
  EXPECT_EQ(probe_version(system_claude), "1.0.0");
}

}  // namespace
}  // namespace tavo::clients::claude_update
