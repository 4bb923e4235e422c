/*
 * Tests the panic hook. An uncaught exception in a child process leaves a compact panic-event.json
 * under the telemetry root, and that file never contains the exception's text. The next session
 * start queues the record and deletes the file. A task that throws inside the command runtime
 * writes the same record while the process goes on. record_panic replaces an earlier record and
 * writes nothing when HOME is unset.
 */
#include "telemetry/panic_hook.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "commands/event_loop.h"
#include "commands/runtime.h"
#include "telemetry/ids.h"
#include "telemetry/session.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

// Every scenario throws this text, and the stored bytes are searched for it to show that exception
// text never reaches the record.
constexpr const char* kExceptionText = "secret-exception-text";

class PanicHookTest : public TelemetryTest {
 protected:
  std::filesystem::path record_path() const { return root() / "panic-event.json"; }

  // Parses the record file strictly and turns it into an event; a failed read is logged as a test
  // failure and a default event is returned, so later checks fail instead of crashing.
  TelemetryEvent stored_record() const {
    auto event = read_event(json::parse_strict(testing::read_text(record_path())).value());
    EXPECT_TRUE(event) << event.error();
    return event.value_or(TelemetryEvent{});
  }

  // These fields are the same in every native panic record, however the panic arose; only the
  // session differs between scenarios.
  void expect_native_panic(const TelemetryEvent& event, const std::string& session) const {
    EXPECT_EQ(event.stage, "runtime");
    EXPECT_EQ(event.outcome, "failed");
    EXPECT_EQ(event.operation, kNativePanicOperation);
    EXPECT_EQ(event.error_code, kNativePanicErrorCode);
    EXPECT_EQ(event.error_message, "Native runtime panic");
    EXPECT_EQ(event.fatal, true);
    EXPECT_EQ(event.session_id, session);
  }
};

// The child writes its session id down, then a thread ends by an exception nobody
// catches: std::terminate runs the hook, which hands on to the default handler (abort).
TEST_F(PanicHookTest, AnUncaughtExceptionLeavesTheRecordAndTheNextStartQueuesIt) {
  // EXPECT_EXIT runs the block in a child process, so the child's session id can reach the parent
  // only through a file.
  const auto child_session_file = home_.path() / "child-session";
  EXPECT_EXIT(
      {
        install_panic_hook();
        testing::write_text(child_session_file, session_id());
        std::thread([] { throw std::runtime_error(kExceptionText); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called");

  const std::string child_session = testing::read_text(child_session_file);
  // A session id has 32 characters; a shorter file means the child died before writing it.
  ASSERT_EQ(child_session.size(), 32u);
  const std::string bytes = testing::read_text(record_path());
  EXPECT_EQ(bytes.find(kExceptionText), std::string::npos);
  // A record with no line feed was written compactly, not pretty-printed.
  EXPECT_EQ(bytes.find('\n'), std::string::npos) << "compact";
  expect_native_panic(stored_record(), child_session);

  // A start in the parent finds the child's record, queues it and removes the file.
  start_session();
  EXPECT_FALSE(std::filesystem::exists(record_path()));
  ASSERT_FALSE(queued().empty());
  expect_native_panic(queued().front(), child_session);
}

TEST_F(PanicHookTest, ATaskThatThrowsWritesTheRecordAndTheProcessGoesOn) {
  // In the child, run_blocking must answer kTaskPanicked and the record must already exist. The
  // record is then removed, so the spawned task's throw must write it again before shutdown. The
  // exit code folds all three checks into one value the parent can see.
  EXPECT_EXIT(
      {
        install_panic_hook();
        commands::EventLoop main_thread;
        commands::Runtime runtime(main_thread, 1, 1);
        auto blocking = runtime.run_blocking([]() -> int { throw std::logic_error(kExceptionText); });
        const bool answered = !blocking && blocking.error() == commands::kTaskPanicked;
        const bool written_by_wait = std::filesystem::exists(record_path());
        std::filesystem::remove(record_path());
        runtime.spawn([] { throw std::runtime_error(kExceptionText); });
        runtime.shutdown();
        std::exit(answered && written_by_wait && std::filesystem::exists(record_path()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent cannot know the child's session, so the record's own session id is passed back and
  // only the fixed fields are really checked.
  expect_native_panic(stored_record(), stored_record().session_id.value_or(""));
}

TEST_F(PanicHookTest, RecordPanicOverwritesAnEarlierRecord) {
  record_panic();
  const std::string first = stored_record().id;
  // Each call makes a new event id, so a changed id shows that the second record replaced the
  // first.
  record_panic();
  EXPECT_NE(stored_record().id, first);
  expect_native_panic(stored_record(), session_id());
}

TEST_F(PanicHookTest, RecordPanicWithoutHomeWritesNothing) {
  // Without HOME no telemetry root can be resolved, so not even the folder is created.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  record_panic();
  EXPECT_FALSE(std::filesystem::exists(root()));
}

}  // namespace
}  // namespace tavo::telemetry
