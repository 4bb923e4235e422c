/*
 * Tests the file-backed outbox of telemetry events under the fixture's root. enqueue scrubs and
 * appends an event and trims the queue to the newest 200 and to 30 days. It writes compact JSON
 * and keeps the previous file as a backup. pending reads without writing, and acknowledge removes
 * delivered ids. A missing queue falls back to backup files, an unparsable one stops every
 * operation, and a process mutex plus outbox.lock keep concurrent writers from losing events.
 */
#include "telemetry/outbox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

class OutboxTest : public TelemetryTest {
 protected:
  std::filesystem::path path() const { return root() / "outbox.json"; }
  Outbox outbox() const { return Outbox{path()}; }

  std::vector<std::string> ids(const std::vector<TelemetryEvent>& events) const {
    std::vector<std::string> found;
    for (const auto& event : events) found.push_back(event.id);
    return found;
  }
};

TEST_F(OutboxTest, FirstEnqueueCreatesTheFolderLockAndAOneEventQueue) {
  ASSERT_TRUE(outbox().enqueue(sample_event("e1", clock_->now_secs())));
  EXPECT_TRUE(std::filesystem::exists(root() / "outbox.lock"));
  EXPECT_FALSE(std::filesystem::exists(root() / "outbox.json.bak"));
  const std::string stored = testing::read_text(path());
  EXPECT_TRUE(stored.starts_with(R"([{"id":"e1",)")) << stored;
  EXPECT_EQ(stored.find_first_of(" \n"), std::string::npos) << "compact";

  ASSERT_TRUE(outbox().enqueue(sample_event("e2", clock_->now_secs())));
  // Each save first copies the previous queue to outbox.json.bak, so the backup holds the
  // one-event text from before.
  EXPECT_EQ(testing::read_text(root() / "outbox.json.bak"), stored);
  EXPECT_EQ(ids(queued()), (std::vector<std::string>{"e1", "e2"}));
}

TEST_F(OutboxTest, EnqueueScrubsTheEvent) {
  TelemetryEvent event = sample_event("e1", clock_->now_secs());
  event.error_message = "password=hunter2";
  ASSERT_TRUE(outbox().enqueue(event));
  // The whole message is replaced, not only the part after the equals sign.
  EXPECT_EQ(queued().at(0).error_message, "[redacted]");
}

TEST_F(OutboxTest, TrimKeepsTheLastTwoHundredByPosition) {
  const std::uint64_t now = clock_->now_secs();
  std::vector<TelemetryEvent> events;
  // The first event is the newest by time: trimming goes by position, not by time.
  events.push_back(sample_event("first", now));
  // 200 events are saved, and adding one makes 201, so trimming by position drops the first even
  // though it is the newest by time.
  for (int i = 1; i < 200; ++i) events.push_back(sample_event("e" + std::to_string(i), now - 1000));
  ASSERT_TRUE(Outbox::save(path(), events));

  ASSERT_TRUE(outbox().enqueue(sample_event("last", now - 2000)));
  const auto stored = queued();
  ASSERT_EQ(stored.size(), 200u);
  EXPECT_EQ(stored.front().id, "e1");
  EXPECT_EQ(stored.back().id, "last");
}

TEST_F(OutboxTest, TrimDropsEventsOlderThanThirtyDays) {
  const std::uint64_t now = clock_->now_secs();
  // 30 days is 2,592,000 seconds: an event exactly that old stays, one a second older goes, and
  // events dated in the future are kept.
  std::vector<TelemetryEvent> events = {sample_event("exactly-30-days", now - 2'592'000),
                                        sample_event("one-second-more", now - 2'592'001),
                                        sample_event("future", now + 60)};
  Outbox::trim(events);
  EXPECT_EQ(ids(events), (std::vector<std::string>{"exactly-30-days", "future"}));
}

TEST_F(OutboxTest, PendingHidesExpiredEventsWithoutWriting) {
  const std::uint64_t now = clock_->now_secs();
  ASSERT_TRUE(Outbox::save(path(), {sample_event("old", now - 3'000'000), sample_event("new", now)}));
  const std::string before = testing::read_text(path());
  auto pending = outbox().pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(ids(*pending), (std::vector<std::string>{"new"}));
  // pending filters in memory and leaves the file unchanged byte for byte.
  EXPECT_EQ(testing::read_text(path()), before);
}

TEST_F(OutboxTest, ReadsTheBackupWhenTheQueueIsMissing) {
  const std::uint64_t now = clock_->now_secs();
  ASSERT_TRUE(Outbox::save(root() / "outbox.json.bak", {sample_event("from-bak", now)}));
  ASSERT_TRUE(Outbox::save(root() / "outbox.bak", {sample_event("from-short-bak", now)}));
  // With outbox.json missing, outbox.json.bak is read first and outbox.bak is ignored.
  ASSERT_TRUE(outbox().enqueue(sample_event("new", now)));
  EXPECT_EQ(ids(queued()), (std::vector<std::string>{"from-bak", "new"}));

  std::filesystem::remove(path());
  std::filesystem::remove(root() / "outbox.json.bak");
  // With both of those gone, outbox.bak is the last fallback.
  EXPECT_EQ(ids(outbox().pending().value()), (std::vector<std::string>{"from-short-bak"}));
}

TEST_F(OutboxTest, AnUnparsableQueueStopsEveryOperationDespiteAGoodBackup) {
  ASSERT_TRUE(Outbox::save(root() / "outbox.json.bak", {sample_event("good", clock_->now_secs())}));
  testing::write_text(path(), "not json");
  EXPECT_FALSE(outbox().enqueue(sample_event("lost", clock_->now_secs())));
  EXPECT_FALSE(outbox().pending());
  EXPECT_FALSE(outbox().acknowledge({"good"}));
  // The unparsable queue is never replaced, and the backup is not used in its place.
  EXPECT_EQ(testing::read_text(path()), "not json");
}

TEST_F(OutboxTest, AcknowledgeRemovesOnlyTheGivenIds) {
  const std::uint64_t now = clock_->now_secs();
  ASSERT_TRUE(Outbox::save(path(), {sample_event("a", now), sample_event("b", now), sample_event("c", now)}));
  // Unknown ids are ignored, and the order of the given ids does not matter.
  ASSERT_TRUE(outbox().acknowledge({"c", "a", "unknown"}));
  EXPECT_EQ(ids(queued()), (std::vector<std::string>{"b"}));

  ASSERT_TRUE(outbox().acknowledge({"unknown"}));
  EXPECT_EQ(ids(queued()), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(std::filesystem::exists(root() / "outbox.json.bak")) << "rewritten even when nothing was removed";
}

TEST_F(OutboxTest, AnEmptyQueueIsWrittenAsEmptyArray) {
  ASSERT_TRUE(Outbox::save(path(), {}));
  EXPECT_EQ(testing::read_text(path()), "[]");
}

TEST(OutboxMutex, AnExceptionThroughTheLockedSectionBreaksItForTheProcess) {
  // In a child process: the broken mutex must not leak into the other tests.
  EXPECT_EXIT(
      {
        try {
          // The guard is still live when the exception passes through, which marks the process
          // mutex broken.
          auto guard = outbox_lock();
          throw std::runtime_error("interrupted");
        } catch (const std::runtime_error&) {
        }
        auto again = outbox_lock();
        std::exit(!again && again.error().message == "outbox lock poisoned" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two processes with four threads each enqueue at once; the process mutex serialises the
// threads and outbox.lock the processes, so every event arrives.
TEST_F(OutboxTest, ConcurrentProcessesAndThreadsLoseNoEvent) {
  // 2 × 4 × 12 = 96 events, below the 200 trim cap, so every one must remain.
  constexpr int kProcesses = 2;
  constexpr int kThreads = 4;
  constexpr int kEventsPerThread = 12;
  const auto enqueue_all = [&](int process) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEventsPerThread; ++i) {
          const std::string id = "p" + std::to_string(process) + "-t" + std::to_string(t) + "-" + std::to_string(i);
          // Each enqueue builds a fresh Outbox, and any failure is counted and makes the child
          // exit 1.
          if (!outbox().enqueue(sample_event(id, clock_->now_secs()))) ++failures;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return failures.load();
  };

  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit, so it skips the exit handlers and test teardown it inherited from
    // the parent.
    if (child == 0) ::_exit(enqueue_all(process) == 0 ? 0 : 1);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto stored = ids(queued());
  EXPECT_EQ(stored.size(), std::size_t{kProcesses * kThreads * kEventsPerThread});
  // The set being as large as the list shows that no event was stored twice.
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size());
}

}  // namespace
}  // namespace tavo::telemetry
