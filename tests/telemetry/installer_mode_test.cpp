/*
 * Tests the installer reporting mode of the tavo-connect executable end to end. The command line
 * is parsed, validated and turned into one queued setup event. The exit code is 2 for a malformed
 * command line, 1 for a report that cannot be stored and 0 for success, with no output in any
 * case. run_executable starts the built program with a controlled environment and collects its
 * exit code and combined output. The last test calls run_installer_mode in-process to show which
 * command lines fall through to window mode.
 */
#include "telemetry/installer_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

struct ExecutableRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs the built executable with HOME set to `home` (or unset).
ExecutableRun run_executable(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& home) {
  platform::ProcessSpec spec;
  // Runs the binary from the build directory, so the executable must already be built.
  spec.program = (std::filesystem::path(TAVO_BUILD_DIR) / "tavo-connect").string();
  spec.args = args;
  // HOME is set or removed as asked, and USERPROFILE and GITHUB_ACTIONS are removed so values from
  // the test's own environment do not reach the child.
  spec.env = {{"HOME", home ? std::optional(home->string()) : std::nullopt},
              {"USERPROFILE", std::nullopt},
              {"GITHUB_ACTIONS", std::nullopt}};
  auto output = platform::run(spec);
  EXPECT_TRUE(output) << output.error();
  // If the process could not be run, the failure is recorded and an empty run with exit code -1 is
  // returned.
  if (!output) return {};
  // A run that ends without an exit code also reports -1.
  return {output->status.code.value_or(-1), output->stdout_bytes + output->stderr_bytes};
}

const std::string kSessionId = "Setup_1.2:run-ZZ9";

class InstallerModeTest : public telemetry::TelemetryTest {};

TEST_F(InstallerModeTest, MalformedCommandLinesEndWithTwo) {
  const std::string sixty_five(65, 'a');
  // Covers missing values, an error code with an outcome other than failed, an unknown code,
  // misspelt or differently cased flags and outcomes, and the joined flag=value form. Also covers
  // sessions that are empty, 65 characters long or hold a slash, a blank or non-ASCII bytes, and
  // trailing extra arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"--report-installer-event"},
      {"--report-installer-event", "started", "--installer-session"},
      {"--report-installer-event", "started", "--installer-session", kSessionId, "--installer-error"},
      {"--report-installer-event", "succeeded", "--installer-session", kSessionId, "--installer-error",
       "installation_failed"},
      {"--report-installer-event", "started", "--installer-session", kSessionId, "--installer-error",
       "installation_failed"},
      {"--report-installer-event", "failed", "--installer-session", kSessionId, "--installer-error", "crashed"},
      {"--report-installer-event", "failed", "--installer-session", kSessionId, "--installer-errors",
       "installation_failed"},
      {"--report-installer-event", "Started", "--installer-session", kSessionId},
      {"--report-installer-event", "done", "--installer-session", kSessionId},
      {"--report-installer-event", "started", "--installer-sessions", kSessionId},
      {"--report-installer-event", "started", "--installer-session=" + kSessionId, "x"},
      {"--report-installer-event", "started", "--installer-session", ""},
      {"--report-installer-event", "started", "--installer-session", sixty_five},
      {"--report-installer-event", "started", "--installer-session", "a/b"},
      {"--report-installer-event", "started", "--installer-session", "a b"},
      {"--report-installer-event", "started", "--installer-session", "caf\xc3\xa9"},
      {"--report-installer-event", "started", "--installer-session", kSessionId, "extra"},
      {"--report-installer-event", "failed", "--installer-session", kSessionId, "--installer-error",
       "installation_failed", "extra"},
  };
  for (const auto& args : cases) {
    const ExecutableRun run = run_executable(args, home_.path());
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    EXPECT_EQ(run.exit_code, 2) << line;
    EXPECT_EQ(run.output, "") << line;
  }
  // Rejected lines exit before anything is written, so the telemetry root is never created.
  EXPECT_FALSE(std::filesystem::exists(root())) << "nothing recorded";
}

TEST_F(InstallerModeTest, AValidReportQueuesOneSetupInstallEvent) {
  const std::string sixty_four(64, 'z');
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
    std::optional<std::string> code;
    std::string session;
  };
  // A 64-character session is accepted, so together with the rejected 65-character one this fixes
  // the upper bound; an error code is recorded only when given with failed.
  const Case cases[] = {
      {{"--report-installer-event", "started", "--installer-session", kSessionId}, "started", std::nullopt,
       kSessionId},
      {{"--report-installer-event", "failed", "--installer-session", sixty_four}, "failed", std::nullopt, sixty_four},
      {{"--report-installer-event", "failed", "--installer-session", kSessionId, "--installer-error",
        "installation_cancelled"},
       "failed", "installation_cancelled", kSessionId},
  };
  for (const auto& [args, outcome, code, session] : cases) {
    const ExecutableRun run = run_executable(args, home_.path());
    EXPECT_EQ(run.exit_code, 0) << outcome;
    EXPECT_EQ(run.output, "");
    // Each run appends one event, so the newest is the last.
    const auto event = queued().back();
    EXPECT_EQ(event.stage, "setup");
    EXPECT_EQ(event.outcome, outcome);
    EXPECT_EQ(event.operation, "setup.install");
    EXPECT_EQ(event.source, "installer");
    EXPECT_EQ(event.session_id, session);
    EXPECT_EQ(event.error_code, code);
    // An installer event carries no message, elapsed time or fatal flag.
    EXPECT_FALSE(event.error_message || event.elapsed_ms || event.fatal);
  }
  EXPECT_EQ(queued().size(), 3u);
}

TEST_F(InstallerModeTest, AFailedReportEndsWithOne) {
  const std::vector<std::string> args = {"--report-installer-event", "succeeded", "--installer-session", kSessionId};
  // An unparsable outbox makes storage fail, so the program exits 1 and leaves the file unchanged.
  testing::write_text(root() / "outbox.json", "not json");
  ExecutableRun run = run_executable(args, home_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(testing::read_text(root() / "outbox.json"), "not json");

  // Without HOME there is no storage root, which also exits 1.
  run = run_executable(args, std::nullopt);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "");
}

TEST(InstallerMode, OtherCommandLinesAreWindowMode) {
  // Installer mode stays off for a program name alone, for any argument before the flag, and for
  // the flag in another case.
  const std::vector<std::vector<std::string>> cases = {
      {"tavo-connect"},
      {"tavo-connect", "--verbose", "--report-installer-event"},
      {"tavo-connect", "--REPORT-INSTALLER-EVENT", "started", "--installer-session", "x"},
  };
  for (auto args : cases) {
    std::vector<char*> argv;
    // args is a copy, so data() yields writable char pointers for the argv-style call.
    for (auto& arg : args) argv.push_back(arg.data());
    EXPECT_FALSE(run_installer_mode(static_cast<int>(argv.size()), argv.data())) << args.size();
  }
}

}  // namespace
}  // namespace tavo::telemetry
