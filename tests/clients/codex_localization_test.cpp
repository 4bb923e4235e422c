/*
 * Tests for the Codex localization commands on a platform without support: the check answers a
 * fixed record and queues no telemetry, while each valid apply action fails with a fixed text and
 * queues a started and a failed event. Both go through run_invoke against the telemetry fixture's
 * home and tool arguments.
 */
#include "clients/codex_localization.h"

#include "fakes/invoke_runner.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

using CodexLocalizationTest = TelemetryTest;

TEST_F(CodexLocalizationTest, TheCheckAnswersTheFixedRecordAndQueuesNothing) {
  EXPECT_EQ(
      json::to_compact(clients::codex_localization::unsupported_status()).value(),
      R"({"supported":false,"toolReady":false,"localized":false,"runtimeVerified":false,)"
      R"("readyToInstall":false,"codexPath":null,"toolVersion":"0.1.10-tavo17","detail":"当前语言包仅支持 Windows。"})");

  // The invoke answer under "ok" must equal unsupported_status(), compared after both are parsed
  // as JSON values.
  const auto run = testing::run_invoke({testing::command("check_codex_localization")},
                                       {.home = home_.path(), .args = tools_.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0]["ok"],
            json::Value::parse(json::to_compact(clients::codex_localization::unsupported_status()).value()));
  // A missing outbox file shows that the check queued no telemetry event.
  EXPECT_FALSE(std::filesystem::exists(root() / "outbox.json"));
}

TEST_F(CodexLocalizationTest, ApplyRecordsTheAttemptAndFailsWithTheFixedText) {
  const char* kText = "当前汉化功能仅支持 Windows。";
  const auto apply = [](json::Value action) {
    // Each request asks for progress, which makes it meaningful that no progress line appears in
    // the output.
    return testing::command("apply_codex_localization", {{"action", std::move(action)}, {"onProgress", 1}});
  };
  // "restore" maps to the restore operation; "Restore" and "" both map to install, so matching is
  // case-sensitive. A number for `action` fails argument parsing instead.
  const auto run = testing::run_invoke({apply("restore"), apply("Restore"), apply(""), apply(7)},
                                       {.home = home_.path(), .args = tools_.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  // Answers only: no progress record is ever sent.
  ASSERT_EQ(run.lines.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run.lines[i], json::Value({{"err", kText}}));
  EXPECT_TRUE(run.lines[3]["err"].get<std::string>().starts_with("invalid args `action`")) << run.lines[3];

  const auto events = queued();
  // Six events means two for each of the three accepted calls and none for the call rejected
  // during argument parsing.
  ASSERT_EQ(events.size(), 6u);
  const char* operations[] = {"codex.localization.restore", "codex.localization.install", "codex.localization.install"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TelemetryEvent& started = events[2 * i];
    const TelemetryEvent& failed = events[2 * i + 1];
    EXPECT_EQ(started.stage, "localization");
    EXPECT_EQ(started.operation, operations[i]);
    EXPECT_EQ(started.outcome, "started");
    EXPECT_EQ(started.error_code, std::nullopt);
    EXPECT_EQ(started.error_message, std::nullopt);
    EXPECT_EQ(failed.stage, "localization");
    EXPECT_EQ(failed.operation, operations[i]);
    EXPECT_EQ(failed.outcome, "failed");
    EXPECT_EQ(failed.error_code, "operation_failed");
    EXPECT_EQ(failed.error_message, kText);
    // Only the failed event has to carry an elapsed time.
    EXPECT_TRUE(failed.elapsed_ms.has_value());
  }
}

}  // namespace
}  // namespace tavo::telemetry
