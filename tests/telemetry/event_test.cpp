/*
 * Checks TelemetryEvent's JSON form and the functions that build and clean events. `to_json`
 * always writes the eleven base fields, using null for unset optionals, and writes the later
 * fields only when they are set, in field order. `read_event` reads that form back strictly,
 * refusing missing required keys and wrong types but ignoring unknown keys. `new_event` and
 * `completed_event` fill process fields from the fixture's clock, version and session id, and
 * `sanitize` redacts and cuts each field. Tests for `event_source` and the id helpers come last.
 */
#include "telemetry/event.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "telemetry/ids.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

using EventTest = TelemetryTest;

// Byte-exact expected output for minimal_event: unset base fields appear as null, and the later
// optional fields are absent.
const char* const kMinimalBytes =
    R"({"id":"e1","occurredAt":7,"appVersion":"0.1.197","codexVersion":null,"stage":"app","outcome":"succeeded",)"
    R"("errorCode":null,"installMethod":null,"osArch":null,"elapsedMs":null,"pathKind":null})";

TelemetryEvent minimal_event() {
  return {.id = "e1", .occurred_at = 7, .app_version = "0.1.197", .stage = "app", .outcome = "succeeded"};
}

TelemetryEvent full_event() {
  TelemetryEvent event = minimal_event();
  event.codex_version = "26.1";
  event.error_code = "localization.backup.timeout";
  event.install_method = "dmg";
  event.os_arch = "macos-x86_64";
  event.elapsed_ms = 1200;
  event.path_kind = "other";
  event.operation = "codex.localization.install";
  event.error_message = "Localization failure: backup; timeout";
  event.session_id = "s1";
  event.source = "client";
  event.fatal = false;
  // Filled so that the nested diagnostic object, including its negative exit code, is also written
  // and read back.
  event.diagnostic = LocalizationDiagnostic{.version = 1,
                                            .step = "backup",
                                            .category = "timeout",
                                            .install_kind = "unknown",
                                            .package_identity = "unknown",
                                            .rollback = "not_attempted",
                                            .exit_code = -1};
  return event;
}

TEST(TelemetryEventJson, WritesTheMinimalEventWithNullsAndWithoutOptionalKeys) {
  EXPECT_EQ(json::to_compact(to_json(minimal_event())).value(), kMinimalBytes);
}

TEST(TelemetryEventJson, WritesTheFullEventInFieldOrder) {
  EXPECT_EQ(json::to_compact(to_json(full_event())).value(),
            R"({"id":"e1","occurredAt":7,"appVersion":"0.1.197","codexVersion":"26.1","stage":"app",)"
            R"("outcome":"succeeded","errorCode":"localization.backup.timeout","installMethod":"dmg",)"
            R"("osArch":"macos-x86_64","elapsedMs":1200,"pathKind":"other","operation":"codex.localization.install",)"
            R"("errorMessage":"Localization failure: backup; timeout","sessionId":"s1","source":"client",)"
            R"("fatal":false,"diagnostic":{"version":1,"step":"backup","category":"timeout","installKind":"unknown",)"
            R"("packageIdentity":"unknown","rollback":"not_attempted","exitCode":-1}})");
}

TEST(TelemetryEventJson, ReadsBackWhatItWrote) {
  for (const auto& event : {minimal_event(), full_event()}) {
    // Round trip through compact text and strict parsing. Equality requires every field, the
    // diagnostic included, to survive.
    auto read = read_event(json::parse_strict(json::to_compact(to_json(event)).value()).value());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, event);
  }
}

TEST(TelemetryEventJson, StrictReaderRefusals) {
  const std::string base = kMinimalBytes;
  // Replaces the first occurrence of `replace` in the minimal bytes, so each case changes a single
  // key.
  const auto with = [&](const std::string& replace, const std::string& by) {
    std::string text = base;
    text.replace(text.find(replace), replace.size(), by);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Required keys are id, occurredAt, appVersion, stage and outcome. occurredAt must be a
  // non-negative integer, elapsedMs an integer, fatal a boolean, and a diagnostic lacking rollback
  // is refused. The last case shows that base optional keys may be absent as well as null.
  const Case cases[] = {
      {"MissingOutcome", with(R"(,"outcome":"succeeded")", ""), false},
      {"MissingId", with(R"("id":"e1",)", ""), false},
      {"DuplicateKey", with(R"("stage":"app")", R"("stage":"app","stage":"app")"), false},
      {"OccurredAtAsText", with(R"("occurredAt":7)", R"("occurredAt":"7")"), false},
      {"NegativeOccurredAt", with(R"("occurredAt":7)", R"("occurredAt":-7)"), false},
      {"FractionalElapsed", with(R"("elapsedMs":null)", R"("elapsedMs":1.5)"), false},
      {"FatalAsText", with(R"("pathKind":null)", R"("pathKind":null,"fatal":"yes")"), false},
      {"DiagnosticWithoutRollback",
       with(R"("pathKind":null)",
            R"("pathKind":null,"diagnostic":{"version":1,"step":"backup","category":"timeout",)"
            R"("installKind":"unknown","packageIdentity":"unknown"})"),
       false},
      {"UnknownKeyIgnored", with(R"("pathKind":null)", R"("pathKind":null,"extra":{"x":1})"), true},
      {"NullsAndMissingOptionals", R"({"id":"e1","occurredAt":7,"appVersion":"v","stage":"s","outcome":"o"})", true},
  };
  for (const auto& [name, text, reads] : cases) {
    auto document = json::parse_strict(text);
    // A parse failure also counts as not read, so DuplicateKey may be refused by either
    // parse_strict or read_event.
    const bool read = document && read_event(*document).has_value();
    EXPECT_EQ(read, reads) << name;
  }
  auto null_code = read_event(json::parse_strict(base).value());
  ASSERT_TRUE(null_code);
  EXPECT_FALSE(null_code->error_code.has_value());
}

TEST_F(EventTest, NewEventFillsTheProcessFields) {
  // The error code "bad token here" must come back as "[redacted]". The id is 32 characters, and
  // occurred_at comes from the fixture clock.
  const TelemetryEvent event = new_event("setup", "started", std::string("bad token here"), std::string("dmg"));
  EXPECT_EQ(event.id.size(), 32u);
  EXPECT_EQ(event.occurred_at, clock_->now_secs());
  EXPECT_EQ(event.app_version, "0.1.197");
  EXPECT_EQ(event.stage, "setup");
  EXPECT_EQ(event.outcome, "started");
  EXPECT_EQ(event.error_code, "[redacted]");
  EXPECT_EQ(event.install_method, "dmg");
  EXPECT_EQ(event.os_arch, "macos-x86_64");
  EXPECT_EQ(event.session_id, session_id());
  EXPECT_EQ(event.source, "client");
  EXPECT_FALSE(event.codex_version || event.elapsed_ms || event.operation || event.error_message || event.fatal ||
               event.diagnostic);
}

TEST_F(EventTest, OnlyInstallAndLocalizationEventsCarryTheInstalledCodexVersion) {
  testing::TempDir system;
  Context context = base_context();
  context.system_root = system.path();
  ScopedContext scoped(std::move(context));
  for (const std::string tool : {"PlistBuddy", "defaults"}) {
    tools_.script(tool, json::Value::array({{{"exec", testing::standin(tool).string()}}}));
  }
  testing::write_bundle(home_.path() / "Applications/Codex.app", "com.openai.codex", "26.1.2");
  // Stage matching is exact and case-sensitive: only "install" and "localization" look up the
  // installed version.
  const struct {
    const char* stage;
    std::optional<std::string> codex_version;
  } cases[] = {
      {"install", "26.1.2"}, {"localization", "26.1.2"}, {"Install", std::nullopt},
      {"installation", std::nullopt}, {"setup", std::nullopt}, {"app", std::nullopt},
  };
  for (const auto& [stage, codex_version] : cases) {
    EXPECT_EQ(new_event(stage, "started", std::nullopt, std::nullopt).codex_version, codex_version) << stage;
  }
}

TEST_F(EventTest, NewEventReadsZeroBeforeNineteenSeventy) {
  // A clock five seconds before the epoch gives occurred_at 0 instead of a negative or wrapped
  // value.
  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
  EXPECT_EQ(new_event("app", "succeeded", std::nullopt, std::nullopt).occurred_at, 0u);
}

TEST_F(EventTest, CompletedEventOutcomeElapsedAndMessage) {
  // No error means succeeded, and 90,000,000 ms is cut to the same 86,400,000 cap used for client
  // events.
  const auto capped = completed_event("install", "codex.install", std::nullopt, 90'000'000, std::nullopt, std::nullopt);
  EXPECT_EQ(capped.outcome, "succeeded");
  EXPECT_EQ(capped.elapsed_ms, 86'400'000u);
  EXPECT_EQ(capped.operation, "codex.install");
  EXPECT_FALSE(capped.error_message);

  // An empty error string still counts as failed, so the presence of an error, not its content,
  // decides the outcome.
  const auto empty_error = completed_event("install", "codex.install", std::string(), 0, std::nullopt, std::nullopt);
  EXPECT_EQ(empty_error.outcome, "failed");
  EXPECT_EQ(empty_error.elapsed_ms, 0u);
  EXPECT_EQ(empty_error.error_message, "");

  const auto redacted =
      completed_event("install", "codex.install", std::string("failed at /Applications/X"), 5, "E1", std::nullopt);
  EXPECT_EQ(redacted.error_message, "[redacted location]");
  EXPECT_EQ(redacted.error_code, "E1");
}

TEST_F(EventTest, CompletedLocalizationEventTakesCodeAndMessageFromItsDiagnostic) {
  // For stage localization, a message carrying the [tavo-diagnostic] marker followed by JSON
  // yields a diagnostic. The code and message are then rebuilt from its step and category,
  // overriding the given code "io".
  const std::string with_marker =
      R"(汉化失败；[tavo-diagnostic] {"version":1,"step":"patch_asar","category":"permission_denied",)"
      R"("installKind":"portable","packageIdentity":"unknown","rollback":"succeeded"})";
  const auto diagnosed =
      completed_event("localization", "codex.localization.install", with_marker, 10, "io", std::nullopt);
  ASSERT_TRUE(diagnosed.diagnostic);
  EXPECT_EQ(diagnosed.error_code, "localization.patch_asar.permission_denied");
  EXPECT_EQ(diagnosed.error_message, "Localization failure: patch_asar; permission_denied");

  // Without the marker, the given code and message are kept as they are.
  const auto plain = completed_event("localization", "codex.localization.install", std::string("plain failure"), 10,
                                     "io_error", std::nullopt);
  EXPECT_FALSE(plain.diagnostic);
  EXPECT_EQ(plain.error_code, "io_error");
  EXPECT_EQ(plain.error_message, "plain failure");

  const auto other_stage = completed_event("install", "codex.install", with_marker, 10, "io", std::nullopt);
  EXPECT_FALSE(other_stage.diagnostic) << "only the stage \"localization\" looks for a diagnostic";
}

TEST(TelemetrySanitize, ScrubsAndCutsEachField) {
  TelemetryEvent event = minimal_event();
  // Worked cuts: id and operation are cut to 80 characters, install_method to 30 of its 34, and
  // outcome to 20 after its braced text is redacted. The control character is removed from
  // session_id, and the address-like word in error_message becomes [redacted].
  event.id = std::string(100, 'i');
  event.outcome = "odd {value}";
  event.session_id = "abc\x01" "def";
  event.operation = std::string(90, 'o');
  event.error_message = "see me@example.test now";
  event.install_method = "method-method-method-method-method";  // 34 characters
  event.path_kind = "asar";
  const TelemetryEvent clean = sanitize(event);
  EXPECT_EQ(clean.id, std::string(80, 'i'));
  EXPECT_EQ(clean.outcome, "[redacted structured");  // first 20 characters
  EXPECT_EQ(clean.session_id, "abcdef");
  EXPECT_EQ(clean.operation, std::string(80, 'o'));
  EXPECT_EQ(clean.error_message, "see [redacted] now");
  EXPECT_EQ(clean.install_method, "method-method-method-method-me");
  EXPECT_EQ(clean.path_kind, "asar");
  EXPECT_EQ(clean.occurred_at, event.occurred_at);

  // path_kind keeps the known lower-case kinds, turns a path like /x/app.asar into "asar" and the
  // empty string into "none", and maps anything else, "Asar" included, to "other".
  const std::pair<std::string, std::string> path_kinds[] = {
      {"Asar", "other"}, {"none", "none"}, {"/x/app.asar", "asar"}, {"", "none"}};
  for (const auto& [given, stored] : path_kinds) {
    event.path_kind = given;
    EXPECT_EQ(sanitize(event).path_kind, stored) << given;
  }
}

TEST(TelemetrySanitize, DropsARejectedDiagnostic) {
  TelemetryEvent event = full_event();
  // A capitalized step fails the diagnostic's check, and the whole diagnostic is dropped. A valid
  // diagnostic passes through unchanged.
  event.diagnostic->step = "Backup";
  EXPECT_FALSE(sanitize(event).diagnostic);
  EXPECT_EQ(sanitize(full_event()).diagnostic, full_event().diagnostic);
}

TEST(TelemetryEventSource, ProbeOnlyOnAHostedRunner) {
  struct Case {
    std::optional<std::string> actions;
    std::optional<std::string> runner;
    const char* source;
  };
  // Only GITHUB_ACTIONS exactly "true" together with RUNNER_ENVIRONMENT "github-hosted" gives
  // "probe". Every other mix returns the caller's own source.
  const Case cases[] = {
      {"true", "github-hosted", "probe"},   {"TRUE", "github-hosted", "installer"},
      {"true", "self-hosted", "installer"}, {"true", std::nullopt, "installer"},
      {std::nullopt, "github-hosted", "installer"},
  };
  for (const auto& [actions, runner, source] : cases) {
    testing::ScopedEnv set_actions("GITHUB_ACTIONS", actions);
    testing::ScopedEnv set_runner("RUNNER_ENVIRONMENT", runner);
    EXPECT_EQ(event_source("installer"), source) << actions.value_or("-") << " " << runner.value_or("-");
  }
}

TEST(TelemetryIds, RandomIdsAreDistinctLowerCaseHex) {
  std::set<std::string> seen;
  // All 1000 draws must be 32 lowercase hex characters and pairwise distinct.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = random_id();
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ASSERT_EQ(id.size(), 32u);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TelemetryIds, SessionIdIsMadeOnceForAllThreads) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  // Eight threads call session_id at once, and all must get the same 32-character id.
  for (auto& id : ids) threads.emplace_back([&id] { id = session_id(); });
  for (auto& thread : threads) thread.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids.front());
  EXPECT_EQ(ids.front().size(), 32u);
}

}  // namespace
}  // namespace tavo::telemetry
