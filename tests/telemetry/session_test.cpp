/*
 * Tests session start and finish in the telemetry folder under a temporary HOME. start_session
 * queues a stored panic record first and a first-start event when no device seed exists. It then
 * queues an unclean-session event for each examined marker of a gone process, writes this
 * process's marker and queues app.startup last. finish_session queues a shutdown and removes the
 * marker. Whether a process lives is asked of a scripted /bin/kill double, so tests set its
 * answers before starting.
 */
#include "telemetry/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "telemetry/ids.h"
#include "telemetry/outbox.h"
#include "telemetry/panic_hook.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

// Seconds in a day, the unit of the clock's now_secs and of marker ages.
constexpr std::uint64_t kDay = 86'400;

class SessionTest : public TelemetryTest {
 protected:
  std::filesystem::path sessions() const { return root() / "sessions"; }

  // A device seed as an earlier start left it, so this start is not a first start.
  void seed_device() { testing::write_text(root() / "device-seed", std::string(64, 'a')); }

  // Names the file "<pid>-<session>.json" and writes pretty JSON the way a start does. Version
  // 0.1.100 lets reported events be told apart from this process's own version.
  std::filesystem::path write_marker(std::uint32_t pid, const std::string& session, std::uint64_t started_at) {
    const auto path = sessions() / (std::to_string(pid) + "-" + session + ".json");
    const SessionMarker marker{session, "0.1.100", started_at, pid};
    testing::write_text(path, json::to_pretty(to_json(marker)).value());
    return path;
  }

  // The next calls of /bin/kill: 0 (alive) or 1 (gone).
  void processes_are(bool alive) { tools_.script("/bin/kill", json::Value::array({{{"exit", alive ? 0 : 1}}})); }

  std::vector<std::string> marker_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sessions())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string own_marker_name() const { return current_marker_path(root()).filename().string(); }
};

TEST_F(SessionTest, FirstStartOnACleanMachine) {
  start_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"setup.first_start", "app.startup"}));
  EXPECT_TRUE(std::filesystem::exists(root() / "device-seed"));
  EXPECT_EQ(own_marker_name(), std::to_string(::getpid()) + "-" + session_id() + ".json");
  EXPECT_EQ(marker_files(), (std::vector<std::string>{own_marker_name()}));
  EXPECT_EQ(testing::read_text(current_marker_path(root())),
            "{\n  \"sessionId\": \"" + session_id() + "\",\n  \"appVersion\": \"0.1.197\",\n  \"startedAt\": " +
                std::to_string(clock_->now_secs()) + ",\n  \"processId\": " + std::to_string(::getpid()) + "\n}");
  const auto first = queued().front();
  EXPECT_EQ(first.stage, "setup");
  EXPECT_EQ(first.outcome, "succeeded");
}

// The live process's marker is kept and not reported; kill -0 runs once, with the pid read from
// that marker.
TEST_F(SessionTest, ASecondStartBesideALiveProcessReportsNothing) {
  seed_device();
  const auto other = write_marker(4242, "othersession", clock_->now_secs() - 60);
  processes_are(true);
  start_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"app.startup"}));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(marker_files().size(), 2u);
  const auto kill_calls = tools_.calls_of("/bin/kill");
  ASSERT_EQ(kill_calls.size(), 1u);
  EXPECT_EQ(kill_calls[0]["args"], json::Value::array({"-0", "4242"}));
}

// All three processes are gone. The ten-day marker and the future-dated one are reported and the
// 31-day one is not, yet all three are deleted, leaving only this process's marker.
TEST_F(SessionTest, StaleMarkersOfGoneProcessesAreReportedWithinThirtyDaysAndDeleted) {
  seed_device();
  const std::uint64_t now = clock_->now_secs();
  const auto ten_days = write_marker(101, "tendays", now - 10 * kDay);
  const auto thirty_one_days = write_marker(102, "thirtyonedays", now - 31 * kDay);
  const auto future = write_marker(103, "future", now + kDay);
  processes_are(false);
  start_session();

  std::vector<std::string> reported;
  for (const auto& event : queued()) {
    if (event.operation != "app.unclean_session") continue;
    reported.push_back(*event.session_id);
    // Version and session come from the dead session's marker, not from this process.
    EXPECT_EQ(event.app_version, "0.1.100");
    EXPECT_EQ(event.stage, "app");
    EXPECT_EQ(event.outcome, "failed");
    EXPECT_EQ(event.error_code, "unclean_session");
    EXPECT_EQ(event.fatal, false);
    EXPECT_EQ(event.error_message,
              "Previous session ended without a clean exit; crash, forced termination or power loss is possible");
  }
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"future", "tendays"}));
  EXPECT_EQ(queued_operations().back(), "app.startup");
  EXPECT_EQ(marker_files(), (std::vector<std::string>{own_marker_name()}));
}

// A text file, an unparseable marker and one without processId all stay, and kill never runs
// because none yields a pid; the fourth file is this process's marker.
TEST_F(SessionTest, LeavesFilesThatAreNoMarkers) {
  seed_device();
  testing::write_text(sessions() / "notes.txt", "x");
  testing::write_text(sessions() / "999-broken.json", "{not json");
  testing::write_text(sessions() / "998-partial.json", R"({"sessionId":"s","appVersion":"v","startedAt":1})");
  processes_are(false);
  start_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"app.startup"}));
  EXPECT_EQ(marker_files().size(), 4u);
  EXPECT_TRUE(tools_.calls_of("/bin/kill").empty());
}

TEST_F(SessionTest, LooksAtTheFirstTwoHundredEntriesOnly) {
  seed_device();
  // Every listed entry counts, markers or not: 26 stale markers among 234 other files,
  // examined in the order the folder lists them.
  for (int i = 0; i < 260; ++i) {
    // Every tenth file (i % 10 == 9) is a marker, 26 in all, each started now so that age excludes
    // none.
    if (i % 10 == 9) {
      write_marker(10'000 + i, "s" + std::to_string(i), clock_->now_secs());
    } else {
      testing::write_text(sessions() / ("other-" + std::to_string(i) + ".txt"), "");
    }
  }
  std::size_t markers_examined = 0;
  std::size_t markers_waiting = 0;
  std::size_t position = 0;
  // Replays the folder's listing order to count which markers fall within the first 200 entries,
  // and so which ones the start examines.
  for (const auto& entry : std::filesystem::directory_iterator(sessions())) {
    const bool examined = position++ < 200;
    if (entry.path().extension() == ".json") (examined ? markers_examined : markers_waiting) += 1;
  }
  ASSERT_GT(markers_waiting, 0u) << "the listing must leave markers beyond the first 200 entries";

  processes_are(false);
  start_session();
  // kill runs once per examined marker, and each examined marker of a gone process is deleted.
  EXPECT_EQ(tools_.calls_of("/bin/kill").size(), markers_examined);
  std::size_t markers_left = 0;
  for (const auto& name : marker_files()) markers_left += name.ends_with(".json") ? 1 : 0;
  EXPECT_EQ(markers_left, markers_waiting + 1) << "the waiting ones, and this process's own";
}

TEST_F(SessionTest, QueuesAStoredPanicRecordFirstAndDeletesIt) {
  // A fatal panic record whose message has a second line holding a path, stored compactly as the
  // hook stores it.
  TelemetryEvent panic = new_event("runtime", "failed", "native_panic", std::nullopt);
  panic.operation = "runtime.native_panic";
  panic.error_message = "Native runtime panic\nat /secret/place";
  panic.fatal = true;
  testing::write_text(root() / "panic-event.json", json::to_compact(to_json(panic)).value());
  start_session();
  EXPECT_EQ(queued_operations(),
            (std::vector<std::string>{"runtime.native_panic", "setup.first_start", "app.startup"}));
  // Queuing scrubs the message again, so only its first line remains.
  EXPECT_EQ(queued().front().error_message, "Native runtime panic") << "scrubbed again";
  EXPECT_FALSE(std::filesystem::exists(root() / "panic-event.json"));
}

// A record that fails to parse is neither queued nor deleted, so its bytes stay as they were.
TEST_F(SessionTest, LeavesAnUnreadablePanicRecord) {
  seed_device();
  testing::write_text(root() / "panic-event.json", "{\"id\":");
  start_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"app.startup"}));
  EXPECT_EQ(testing::read_text(root() / "panic-event.json"), "{\"id\":");
}

// The second start queues nothing more, so first_start and startup each appear once.
TEST_F(SessionTest, ASecondStartInTheSameProcessAddsNoMarkerOrStartup) {
  start_session();
  start_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"setup.first_start", "app.startup"}));
}

// When outbox.json cannot be read, the start stops before writing its marker. The gone process's
// marker stays, since it could not be reported.
TEST_F(SessionTest, AnUnreadableQueueStopsTheStartBeforeTheMarker) {
  seed_device();
  testing::write_text(root() / "outbox.json", "broken");
  write_marker(101, "gone", clock_->now_secs());
  processes_are(false);
  start_session();
  EXPECT_FALSE(std::filesystem::exists(current_marker_path(root())));
  EXPECT_TRUE(std::filesystem::exists(sessions() / "101-gone.json")) << "not reported, so kept";
}

// Each finish queues app.shutdown, even after the marker is already gone.
TEST_F(SessionTest, FinishQueuesShutdownAndRemovesTheMarker) {
  seed_device();
  start_session();
  finish_session();
  EXPECT_FALSE(std::filesystem::exists(current_marker_path(root())));
  finish_session();
  EXPECT_EQ(queued_operations(), (std::vector<std::string>{"app.startup", "app.shutdown", "app.shutdown"}));
}

// Removing the marker does not depend on queuing the shutdown successfully.
TEST_F(SessionTest, FinishRemovesTheMarkerEvenWhenTheQueueFails) {
  seed_device();
  start_session();
  testing::write_text(root() / "outbox.json", "broken");
  finish_session();
  EXPECT_FALSE(std::filesystem::exists(current_marker_path(root())));
}

TEST_F(SessionTest, NothingHappensWithoutHome) {
  testing::ScopedEnv no_home("HOME", std::nullopt);
  start_session();
  finish_session();
  EXPECT_FALSE(std::filesystem::exists(root()));
}

// Only exit code 0 means alive; exit 1 or death by a signal both mean gone.
TEST_F(SessionTest, ProcessIsAliveFollowsTheExitOfKill) {
  struct Case {
    const char* name;
    json::Value response;
    bool alive;
  };
  const Case cases[] = {
      {"ExitZero", {{"exit", 0}}, true},
      {"ExitOne", {{"exit", 1}}, false},
      {"KilledBySignal", {{"signal", 9}}, false},
  };
  for (const auto& [name, response, alive] : cases) {
    tools_.script("/bin/kill", json::Value::array({response}));
    EXPECT_EQ(process_is_alive(77), alive) << name;
  }
}

// When kill cannot be started at all, the answer is alive, so the process is treated as still
// running.
TEST_F(SessionTest, ProcessIsAliveWhenKillCannotStart) {
  Context context = base_context();
  context.tools.set("/bin/kill", (home_.path() / "missing-kill").string());
  ScopedContext missing_kill(context);
  EXPECT_TRUE(process_is_alive(77));
}

TEST_F(SessionTest, ProcessIdsWithGroupMeaningsAreNotAlive) {
  processes_are(true);
  EXPECT_FALSE(process_is_alive(0));
  // As signed 32-bit values these pids are the minimum and -1, which kill(2) reads as a process
  // group or as every process.
  EXPECT_FALSE(process_is_alive(0x80000000u));
  EXPECT_FALSE(process_is_alive(0xFFFFFFFFu));
  EXPECT_TRUE(tools_.calls_of("/bin/kill").empty()) << "kill(2) reads these as groups: never asked";
}

// A marker reads from an object, where extra keys are allowed, or from a four-element array in
// field order. A three-element array, a processId of 2^32 (beyond 32 bits) and a startedAt given
// as a string are refused.
TEST(SessionMarkerJson, ReadsTheObjectAndTheArrayForm) {
  const SessionMarker expected{"s1", "0.1.197", 5, 42};
  const std::pair<std::string, bool> cases[] = {
      {R"({"sessionId":"s1","appVersion":"0.1.197","startedAt":5,"processId":42,"extra":true})", true},
      {R"(["s1","0.1.197",5,42])", true},
      {R"(["s1","0.1.197",5])", false},
      {R"({"sessionId":"s1","appVersion":"0.1.197","startedAt":5,"processId":4294967296})", false},
      {R"({"sessionId":"s1","appVersion":"0.1.197","startedAt":"5","processId":42})", false},
  };
  for (const auto& [text, reads] : cases) {
    auto marker = read_session_marker(json::parse_strict(text).value());
    EXPECT_EQ(marker.has_value(), reads) << text;
    if (marker) {
      EXPECT_EQ(*marker, expected);
    }
  }
}

}  // namespace
}  // namespace tavo::telemetry
