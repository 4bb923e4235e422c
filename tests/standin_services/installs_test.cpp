// The three installs the page starts, run by tavo-invoke through the real command table
// against the stand-in distribution and the packages the build made, in a temporary HOME.
// The system tools are recording doubles that hand hdiutil, ditto, codesign, PlistBuddy,
// defaults and bash on to the stand-ins and the real shell; no Codex is seen running.

#include <gtest/gtest.h>

#include "distribution.h"
#include "fakes/invoke_runner.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::standin {
namespace {

namespace fs = std::filesystem;
using testing::command;

// Serves the built packages through a Distribution on four loopback servers and replaces the
// system tools with scripted doubles. It writes a settings file that points every download origin
// and the CA file at this fixture.
class StandinInstallsTest : public ::testing::Test {
 protected:
  StandinInstallsTest() {
    for (auto* server : {&portal_, &codex_mirror_, &desktop_mirror_, &web_app_}) server->bind();
    auto packages = load_packages(TAVO_STANDIN_PACKAGES_DIR);
    if (!packages) throw std::runtime_error(packages.error());
    // Copied before the move below, so tests can still read the package versions once the
    // Distribution owns them.
    packages_ = *packages;
    distribution_.emplace(std::move(*packages), Distribution::Origins{.codex_mirror = codex_mirror_.origin(),
                                                                      .claude_desktop_mirror = desktop_mirror_.origin()});
    distribution_->mount_portal(portal_.server());
    distribution_->mount_codex_mirror(codex_mirror_.server());
    distribution_->mount_claude_desktop_mirror(desktop_mirror_.server());
    distribution_->mount_claude_code(web_app_.server(), "/registry", "/claude-code/install.sh");
    for (auto* server : {&portal_, &codex_mirror_, &desktop_mirror_, &web_app_}) server->start();

    for (const std::string tool : {"hdiutil", "ditto", "codesign", "PlistBuddy", "defaults"}) {
      tools_.script(tool, json::Value::array({{{"exec", (fs::path(TAVO_BUILD_DIR) / "standins" / tool).string()}}}));
    }
    // bash passes through to the real shell, while pgrep is scripted to exit 1.
    tools_.script("bash", json::Value::array({{{"exec", "/bin/bash"}}}));
    tools_.script("pgrep", json::Value::array({{{"exit", 1}}}));
    // TMPDIR points here during the run, so the test can check afterwards that the folder is empty
    // again.
    fs::create_directories(home_.path() / "tmp");
    // extra_ca_file lets HTTPS clients trust the test certificate; each origin setting sends one
    // download source to its loopback server.
    testing::write_text(settings_.path() / "settings.json",
                        json::Value{{"extra_ca_file", testing::test_certificate().cert_file.string()},
                                    {"portal_production_origin", portal_.origin()},
                                    {"codex_mirror_origin", codex_mirror_.origin()},
                                    {"claude_desktop_mirror_origin", desktop_mirror_.origin()},
                                    {"claude_code_registry_origin", web_app_.origin() + "/registry"},
                                    {"claude_code_install_script_url", web_app_.origin() + "/claude-code/install.sh"}}
                            .dump());
  }

  // Every answer, each with the progress records sent before it.
  struct Answered {
    json::Value answer;
    std::vector<json::Value> records;
  };
  // Runs all commands in one tavo-invoke process and groups its output lines. A line with a record
  // key is progress for the command still pending; any other line is that command's answer and
  // opens a new group.
  std::vector<Answered> run(const std::vector<json::Value>& commands) {
    auto args = tools_.invoke_args();
    args.insert(args.end(), {"--settings", (settings_.path() / "settings.json").string(), "--system-root",
                             system_root_.path().string()});
    // HOME is the temporary home and TMPDIR its tmp folder. A non-zero exit fails the test, but
    // the output is still parsed.
    const auto result = testing::run_invoke(
        commands, {.home = home_.path(), .env = {{"TMPDIR", (home_.path() / "tmp").string()}}, .args = args});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    // Starts with one empty group, and each answer opens another, so a trailing empty group is
    // always left to pop. For example, lines record, answer, answer give two groups, the first
    // with one record.
    std::vector<Answered> answered(1);
    for (const auto& line : result.lines) {
      if (line.contains("record")) {
        answered.back().records.push_back(line["record"]);
      } else {
        answered.back().answer = line;
        answered.emplace_back();
      }
    }
    answered.pop_back();
    return answered;
  }

  testing::TempHome home_;
  testing::TempDir settings_, system_root_;
  testing::ToolDoubles tools_;
  testing::MockServer portal_, codex_mirror_, desktop_mirror_, web_app_;
  Packages packages_;
  std::optional<Distribution> distribution_;
};

TEST_F(StandinInstallsTest, CodexClaudeDesktopAndClaudeCodeEndInstalledInTheHome) {
  const json::Value progress{{"onProgress", 1}};
  const auto answered = run({command("check_codex_update"), command("install_or_update_codex", progress),
                             command("check_codex_update"), command("claude_desktop_version"),
                             command("install_or_update_claude_desktop", progress), command("claude_desktop_version"),
                             command("check_claude_update"), command("install_or_update_claude", progress),
                             command("check_claude_update")});
  ASSERT_EQ(answered.size(), 9u);
  // Indices 1, 4 and 7 are the three installs. Each answers ok with null, and its last progress
  // record is stage complete at 100 percent.
  for (std::size_t install : {1u, 4u, 7u}) {
    SCOPED_TRACE(install);
    EXPECT_EQ(answered[install].answer, json::Value({{"ok", nullptr}}));
    ASSERT_FALSE(answered[install].records.empty());
    EXPECT_EQ(answered[install].records.back()["stage"], "complete") << answered[install].records.back();
    EXPECT_EQ(answered[install].records.back()["percent"], 100);
  }

  // An update check before and after an install: first the offered version only, then it installed.
  const auto expect_installed_by = [&answered](std::size_t before, std::size_t after, const std::string& version) {
    // Compares the ok payloads of the check before and the check after, using the version taken
    // from the loaded packages.
    const auto& first = answered[before].answer["ok"];
    const auto& then = answered[after].answer["ok"];
    EXPECT_EQ(first["installed"], false) << first;
    EXPECT_EQ(first["latestVersion"], version) << first;
    EXPECT_EQ(then["installed"], true) << then;
    EXPECT_EQ(then["currentVersion"], version) << then;
    EXPECT_EQ(then["available"], false) << then;
  };
  expect_installed_by(0, 2, packages_.codex_image.version);
  EXPECT_TRUE(fs::is_regular_file(home_.path() / "Applications/Codex.app/Contents/MacOS/Codex"));

  // Before its install, the version command answers null; afterwards it answers the packaged
  // version.
  EXPECT_EQ(answered[3].answer, json::Value({{"ok", nullptr}}));
  EXPECT_EQ(answered[5].answer, json::Value({{"ok", packages_.claude_desktop_image.version}}));
  EXPECT_TRUE(fs::is_regular_file(home_.path() / "Applications/Claude.app/Contents/MacOS/Claude"));

  expect_installed_by(6, 8, packages_.claude_code.version);
  const auto claude = (home_.path() / ".local/bin/claude").string();
  // The install's last progress record also reports where the binary was placed.
  EXPECT_EQ(answered[7].records.back()["installPath"], claude);

  // Nothing of the downloads and mounts is left behind.
  EXPECT_TRUE(fs::is_empty(home_.path() / "tmp"));
}

}  // namespace
}  // namespace tavo::standin
