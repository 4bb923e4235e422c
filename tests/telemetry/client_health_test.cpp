/*
 * Checks `client_event`, which turns a page-supplied ClientEventInput into a telemetry event. The
 * stage, outcome and operation must form an accepted combination. An error code outside the
 * accepted list becomes operation_failed. The message is replaced by a fixed text chosen from the
 * stage, except that some script error names followed by "Operation failed" are kept as given. The
 * file also checks the strict JSON reader for the input and the `record_client_event` command run
 * through the invoke runner. That command answers ok even when storing fails, and only the
 * replaced message ever reaches the outbox.
 */
#include "telemetry/client_health.h"

#include <gtest/gtest.h>

#include "fakes/invoke_runner.h"
#include "telemetry/ids.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

using ClientHealthTest = TelemetryTest;

// Builds an input with elapsed_ms and fatal left unset. The designated initializers must follow
// the field order of ClientEventInput.
ClientEventInput input(std::string stage, std::string outcome, std::string operation,
                       std::optional<std::string> code = std::nullopt,
                       std::optional<std::string> message = std::nullopt) {
  return {.stage = std::move(stage),
          .outcome = std::move(outcome),
          .operation = std::move(operation),
          .error_code = std::move(code),
          .error_message = std::move(message)};
}

TEST_F(ClientHealthTest, OperationsStagesCodesAndStoredTexts) {
  struct Case {
    const char* name;
    ClientEventInput given;
    std::optional<std::string> code;
    std::optional<std::string> message;
  };
  // Each case gives the expected stored code and message. For failed outcomes the message comes
  // from the stage. For runtime script-error operations such as ui.error, a known error name
  // followed by "Operation failed" is kept, and any other text, or none, becomes "Error: Operation
  // failed". Succeeded and started outcomes keep the code but drop the message.
  const Case cases[] = {
      {"AccountFailure", input("account", "failed", "query_account", "timeout", "my secret page text"), "timeout",
       "Account operation failed"},
      {"CodeOutsideTheList", input("account", "failed", "query_account", "disk_on_fire"), "operation_failed",
       "Account operation failed"},
      {"ScriptErrorNameKept", input("runtime", "failed", "ui.error", std::nullopt, "TypeError: Operation failed"),
       std::nullopt, "TypeError: Operation failed"},
      {"LastScriptErrorName",
       input("runtime", "failed", "ui.unhandled_rejection", "unhandled_rejection", "EvalError: Operation failed"),
       "unhandled_rejection", "EvalError: Operation failed"},
      {"OtherScriptMessage", input("runtime", "failed", "ui.error", std::nullopt, "TypeError: x is undefined"),
       std::nullopt, "Error: Operation failed"},
      {"NoScriptMessage", input("runtime", "failed", "ui.error"), std::nullopt, "Error: Operation failed"},
      {"OtherRuntimeOperation", input("runtime", "failed", "launch_client"), std::nullopt,
       "Client runtime operation failed"},
      {"Lifecycle", input("app", "failed", "ui.ready"), std::nullopt, "Client lifecycle operation failed"},
      {"Model", input("model", "failed", "test_saved_client"), std::nullopt, "Model connectivity check failed"},
      {"Configuration", input("configuration", "failed", "apply_changes"), std::nullopt,
       "Client configuration operation failed"},
      {"Update", input("update", "failed", "app.update.install"), std::nullopt, "Client update operation failed"},
      {"SucceededKeepsCodeWithoutMessage", input("update", "succeeded", "check_codex_update", "timeout", "page text"),
       "timeout", std::nullopt},
      {"StartedWithoutMessage", input("app", "started", "app.heartbeat", std::nullopt, "page text"), std::nullopt,
       std::nullopt},
  };
  for (const auto& [name, given, code, message] : cases) {
    auto event = client_event(given);
    // ASSERT inside the loop stops the whole test at the first refused case, so later cases go
    // unchecked.
    ASSERT_TRUE(event) << name << ": " << event.error();
    EXPECT_EQ(event->stage, given.stage) << name;
    EXPECT_EQ(event->operation, given.operation) << name;
    EXPECT_EQ(event->error_code, code) << name;
    EXPECT_EQ(event->error_message, message) << name;
    // Every accepted event carries the process-wide session id and source "client", and fatal is
    // false.
    EXPECT_EQ(event->session_id, session_id()) << name;
    EXPECT_EQ(event->source, "client") << name;
    EXPECT_FALSE(event->fatal) << name;
  }
}

TEST_F(ClientHealthTest, Refusals) {
  // Matching is case-sensitive for outcome and operation. A known operation under the wrong stage,
  // or an unknown outcome, gives the generic refusal. An unknown operation is reported as
  // unsupported even when the outcome is also bad, as the last case shows.
  const std::pair<ClientEventInput, const char*> cases[] = {
      {input("account", "succeeded", "launch_client"), "Invalid client health event"},
      {input("runtime", "Succeeded", "launch_client"), "Invalid client health event"},
      {input("runtime", "done", "launch_client"), "Invalid client health event"},
      {input("runtime", "succeeded", "format_disk"), "Unsupported client health operation"},
      {input("account", "bogus", "Launch_client"), "Unsupported client health operation"},
  };
  for (const auto& [given, error] : cases) {
    auto event = client_event(given);
    ASSERT_FALSE(event) << given.operation;
    EXPECT_EQ(event.error(), error) << given.operation;
  }
}

TEST_F(ClientHealthTest, ElapsedIsCappedAndFatalIsNeverTrue) {
  ClientEventInput given = input("app", "succeeded", "ui.ready");
  // 100,000,000 exceeds the cap and must come back as 86,400,000. A requested fatal of true is
  // forced to false.
  given.elapsed_ms = 100'000'000;
  given.fatal = true;
  auto event = client_event(given);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->elapsed_ms, 86'400'000u);
  EXPECT_EQ(event->fatal, false);

  given.fatal.reset();
  given.elapsed_ms.reset();
  // With fatal unset, the "fatal" key is left out of the JSON entirely, while an unset elapsedMs
  // is still written as null.
  const auto written = json::to_compact(to_json(client_event(given).value())).value();
  EXPECT_EQ(written.find("\"fatal\""), std::string::npos);
  EXPECT_NE(written.find("\"elapsedMs\":null"), std::string::npos);
}

// The reader accepts an object with only known keys, explicit nulls included, or an array of all
// seven values in field order. It refuses a three-element array, an unknown key, a missing
// required key, a negative or fractional elapsedMs, a non-boolean fatal and a bare string.
TEST(ClientEventInputReader, AcceptsTheSevenKeysOrTheirArray) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready"})", true},
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready","errorCode":null,"errorMessage":null,)"
       R"("elapsedMs":null,"fatal":null})",
       true},
      {R"(["app","failed","ui.ready",null,null,5,true])", true},
      {R"(["app","failed","ui.ready"])", false},
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready","extra":1})", false},
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready","elapsedMs":-1})", false},
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready","elapsedMs":1.5})", false},
      {R"({"stage":"app","outcome":"failed","operation":"ui.ready","fatal":"yes"})", false},
      {R"({"stage":"app","outcome":"failed"})", false},
      {R"("app")", false},
  };
  for (const auto& [text, reads] : cases) {
    EXPECT_EQ(read_client_event_input(json::parse_strict(text).value()).has_value(), reads) << text;
  }
}

TEST_F(ClientHealthTest, TheCommandStoresTheEventButNeverThePagesText) {
  const json::Value accepted = {{"stage", "account"},
                                {"outcome", "failed"},
                                {"operation", "query_account"},
                                {"errorCode", "timeout"},
                                {"errorMessage", "page-private-text"}};
  const json::Value wrong_stage = {{"stage", "account"}, {"outcome", "failed"}, {"operation", "launch_client"}};
  json::Value unknown_key = accepted;
  unknown_key["extra"] = "x";

  // GITHUB_ACTIONS is passed with no value because event_source reads it when choosing between
  // "probe" and the given source.
  const auto run = testing::run_invoke({testing::command("record_client_event", {{"event", accepted}}),
                                        testing::command("record_client_event", {{"event", wrong_stage}}),
                                        testing::command("record_client_event", {{"event", unknown_key}})},
                                       {.home = home_.path(), .env = {{"GITHUB_ACTIONS", std::nullopt}}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 3u);
  // An accepted event answers ok with null, and a refused one answers err with the client_event
  // message. An unknown key fails earlier, while the arguments are decoded, with a text listing
  // all seven fields.
  EXPECT_EQ(answers[0], json::Value({{"ok", nullptr}}));
  EXPECT_EQ(answers[1], json::Value({{"err", "Invalid client health event"}}));
  EXPECT_EQ(answers[2]["err"],
            "invalid args `event` for command `record_client_event`: unknown field, expected one of `stage`, "
            "`outcome`, `operation`, `errorCode`, `errorMessage`, `elapsedMs`, `fatal`");

  // Only the first event reaches the outbox, and its message is the fixed stage text, so the
  // page's own text never lands in outbox.json.
  const auto stored = queued();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].error_message, "Account operation failed");
  EXPECT_EQ(testing::read_text(root() / "outbox.json").find("page-private-text"), std::string::npos);
}

TEST_F(ClientHealthTest, TheCommandAnswersNullWhenStoringFails) {
  // A non-JSON outbox makes storing fail. The command must still answer ok and leave the file as
  // it was instead of overwriting it.
  testing::write_text(root() / "outbox.json", "broken");
  const json::Value event = {{"stage", "app"}, {"outcome", "succeeded"}, {"operation", "ui.ready"}};
  const auto run = testing::run_invoke({testing::command("record_client_event", {{"event", event}})},
                                       {.home = home_.path()});
  ASSERT_EQ(run.answers().size(), 1u);
  EXPECT_EQ(run.answers()[0], json::Value({{"ok", nullptr}}));
  EXPECT_EQ(testing::read_text(root() / "outbox.json"), "broken");
}

}  // namespace
}  // namespace tavo::telemetry
