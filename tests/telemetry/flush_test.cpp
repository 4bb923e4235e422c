/*
 * Tests how queued telemetry events are delivered to a collection endpoint: batching, body size
 * limits, receipt checks, backoff and the locks that stop flushes from overlapping. Collector
 * wraps a mock HTTP server. It records each posted body, content type and raw size, and answers
 * through a replaceable callback that by default confirms every id it received. FlushTest writes
 * events straight into the outbox file under the fixture's root. It then either calls flush_with
 * directly against the collector, or installs a context pointing at it and calls flush_pending.
 * The assertions compare the recorded bodies with what is still queued.
 */
#include "telemetry/flush.h"

#include <gtest/gtest.h>

#include <mutex>

#include "commands/event_loop.h"
#include "commands/runtime.h"
#include "fakes/mock_server.h"
#include "platform/file_lock.h"
#include "telemetry/ids.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

using namespace std::chrono_literals;

// A collection endpoint that records each body and answers as the test says; by default
// it confirms every event it received.
class Collector {
 public:
  using Answer = std::function<void(const json::Value& body, httplib::Response&)>;

  Collector() {
    // The handler runs on the server's thread while the test reads the recordings from its own
    // thread, so every shared field is touched only under mutex_.
    mock_.server().Post("/collect", [this](const httplib::Request& request, httplib::Response& response) {
      const json::Value body = json::Value::parse(request.body);
      Answer answer;
      {
        std::lock_guard guard(mutex_);
        bodies_.push_back(body);
        content_types_.push_back(request.get_header_value("Content-Type"));
        raw_sizes_.push_back(request.body.size());
        // The answer is copied under the lock and called after the lock is released, so a slow
        // answer, or one that enqueues events, does not hold the mutex that answer_with and the
        // readers take.
        answer = answer_;
      }
      answer(body, response);
    });
    // Started only after the route is registered, so no request can arrive before /collect exists.
    mock_.start();
  }

  std::string endpoint() const { return mock_.origin() + "/collect"; }
  void answer_with(Answer answer) {
    std::lock_guard guard(mutex_);
    answer_ = std::move(answer);
  }
  std::vector<json::Value> bodies() const {
    std::lock_guard guard(mutex_);
    return bodies_;
  }
  std::vector<std::string> content_types() const {
    std::lock_guard guard(mutex_);
    return content_types_;
  }
  std::vector<std::size_t> raw_sizes() const {
    std::lock_guard guard(mutex_);
    return raw_sizes_;
  }

  // Collects event ids in body order, e.g. events a, b, c give ["a","b","c"], which is the receipt
  // a flush accepts as full confirmation.
  static json::Value ids_of(const json::Value& body) {
    json::Value ids = json::Value::array();
    for (const auto& event : body["events"]) ids.push_back(event["id"]);
    return ids;
  }
  static void confirm_all(const json::Value& body, httplib::Response& response) {
    response.set_content(json::Value{{"acceptedIds", ids_of(body)}}.dump(), "application/json");
  }

 private:
  mutable std::mutex mutex_;
  Answer answer_ = confirm_all;
  std::vector<json::Value> bodies_;
  std::vector<std::string> content_types_;
  std::vector<std::size_t> raw_sizes_;
  // Declared last, so the server is built after, and destroyed before, the mutex and vectors its
  // handler writes to.
  testing::MockServer mock_;
};

class FlushTest : public TelemetryTest {
 protected:
  Outbox outbox() const { return outbox_in(root()); }

  // Appends to whatever the outbox already holds, so two calls of queue(2) leave four events, with
  // ids made of prefix plus index, e.g. e0, e1.
  void queue(int count, const std::string& prefix = "e") {
    std::vector<TelemetryEvent> events = outbox().pending().value_or(std::vector<TelemetryEvent>{});
    for (int i = 0; i < count; ++i) events.push_back(sample_event(prefix + std::to_string(i), clock_->now_secs()));
    ASSERT_TRUE(Outbox::save(root() / "outbox.json", events));
  }

  Status flush_once() {
    // Sends straight to the collector without a context, making exactly one flush call with a
    // five-second overall timeout.
    return flush_with(DeliveryClient{.total_timeout = 5s}, collector_.endpoint(), outbox(), root());
  }

  Context with_endpoint(const std::string& endpoint) const {
    // Copies the fixture's base context and changes only the endpoint, for use with ScopedContext.
    Context context = base_context();
    context.settings.telemetry_endpoint = endpoint;
    return context;
  }

  Collector collector_;
};

TEST_F(FlushTest, WithTheEmptyEndpointAFlushEndsAtOnceAndEventsStayQueued) {
  queue(3);
  // The base context is in force here, and the checks show its endpoint sends nothing: no request,
  // no backoff sleep and no device seed.
  flush_pending();
  EXPECT_EQ(queued().size(), 3u);
  EXPECT_TRUE(clock_->sleeps().empty());
  EXPECT_TRUE(collector_.bodies().empty());
  EXPECT_FALSE(std::filesystem::exists(root() / "device-seed")) << "no delivery was prepared";

  // An empty endpoint counts as success through both flush_with and flush.
  EXPECT_TRUE(flush_with(DeliveryClient{}, "", outbox(), root()));
  EXPECT_TRUE(flush(root(), outbox()));
}

TEST_F(FlushTest, SendsBatchesOfFiftyUntilTheQueueIsEmpty) {
  // 120 events split into batches of 50, 50 and 20, sent in queue order.
  queue(120);
  ScopedContext endpoint(with_endpoint(collector_.endpoint()));
  flush_pending();

  const auto bodies = collector_.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["events"].size(), 50u);
  EXPECT_EQ(bodies[0]["events"][0]["id"], "e0");
  EXPECT_EQ(bodies[1]["events"][0]["id"], "e50");
  EXPECT_EQ(bodies[2]["events"].size(), 20u);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(clock_->sleeps().empty());
  EXPECT_EQ(collector_.content_types().front(), "application/json");
  // The device id has 64 characters, the length of a hex SHA-256 digest.
  EXPECT_EQ(bodies[0]["deviceId"].get<std::string>().size(), 64u);
}

TEST_F(FlushTest, TheBodyHoldsDeviceAndEventsWithKeysInAlphabeticalOrder) {
  queue(1);
  ASSERT_TRUE(flush_once());
  const std::string device = persistent_device_id(root()).value();
  // The body opens with deviceId and then events, and each event opens with appVersion, so keys
  // come out in alphabetical order.
  const std::string expected_start = R"({"deviceId":")" + device + R"(","events":[{"appVersion":"0.1.197",)";
  const auto sizes = collector_.raw_sizes();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(collector_.bodies()[0].dump().substr(0, expected_start.size()), expected_start);
  // The raw request length equals the length of the re-dumped body, so the sender added no extra
  // whitespace.
  EXPECT_EQ(collector_.bodies()[0].dump().size(), sizes[0]) << "compact";
}

// Size of the delivery body of `events` (the device id is always 64 characters).
std::size_t body_size(const std::vector<TelemetryEvent>& events) {
  json::Value array = json::Value::array();
  for (const auto& event : events) array.push_back(json::Value(to_json(event)));
  // Uses the same deviceId and events shape as a delivery body, so the dumped length can be
  // compared with kBodyLimitBytes.
  return json::Value{{"deviceId", std::string(64, '0')}, {"events", array}}.dump().size();
}

TEST_F(FlushTest, TheBodyLimitDropsTheNewestEventsOfTheBatch) {
  // Two rounds: a batch exactly at the limit, and one a single byte over it.
  for (std::size_t target : {kBodyLimitBytes, kBodyLimitBytes + 1}) {
    std::vector<TelemetryEvent> events;
    for (int i = 0; i < 50; ++i) {
      events.push_back(sample_event("e" + std::to_string(i), clock_->now_secs()));
      events.back().error_message = std::string(2000, 'x');
    }
    // Each event already carries 2,000 characters of message, and the last, newest event is padded
    // until the whole body reaches exactly target bytes.
    events.back().error_message->append(target - body_size(events), 'y');
    ASSERT_EQ(body_size(events), target);
    ASSERT_TRUE(Outbox::save(root() / "outbox.json", events));

    ASSERT_TRUE(flush_once());
    const std::size_t sent = collector_.bodies().back()["events"].size();
    // At the limit all 50 events go; one byte over, the newest is dropped and 49 go, and the next
    // check confirms that body stays within the limit.
    EXPECT_EQ(sent, target == kBodyLimitBytes ? 50u : 49u) << target;
    EXPECT_LE(collector_.raw_sizes().back(), kBodyLimitBytes);
  }
}

TEST_F(FlushTest, AnEventLargerThanTheLimitAloneFailsTheAttempt) {
  TelemetryEvent huge = sample_event("huge", clock_->now_secs());
  // This message alone makes one event larger than any allowed body, so no batch can be formed and
  // no request is made.
  huge.error_message = std::string(kBodyLimitBytes, 'x');
  ASSERT_TRUE(Outbox::save(root() / "outbox.json", {huge}));
  const auto result = flush_once();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "telemetry event exceeds batch byte limit");
  EXPECT_TRUE(collector_.bodies().empty());
}

TEST_F(FlushTest, ReceiptChecks) {
  struct Case {
    const char* name;
    Collector::Answer answer;
    std::optional<std::string> error;
  };
  const auto accepted = [](json::Value ids) {
    return [ids](const json::Value&, httplib::Response& response) {
      response.set_content(json::Value{{"acceptedIds", ids}}.dump(), "application/json");
    };
  };
  // A receipt must hold exactly the sent ids as strings, in any order and without repeats. A
  // missing body or a non-array counts as unconfirmed, and an HTTP error status fails even when
  // the receipt would match.
  const Case cases[] = {
      {"OtherOrder", accepted({"b", "c", "a"}), std::nullopt},
      {"MissingId", accepted({"a", "b"}), "telemetry receipt does not match sent events"},
      {"ExtraId", accepted({"a", "b", "c", "d"}), "telemetry receipt does not match sent events"},
      {"RepeatedId", accepted({"a", "b", "b"}), "telemetry receipt does not match sent events"},
      {"NotAText", accepted({"a", "b", 3}), "telemetry receipt does not match sent events"},
      {"NoContent", [](const json::Value&, httplib::Response& response) { response.status = 204; },
       "telemetry receipt not confirmed"},
      {"NotAnArray", accepted("a,b,c"), "telemetry receipt not confirmed"},
      {"ServerError",
       [](const json::Value& body, httplib::Response& response) {
         Collector::confirm_all(body, response);
         response.status = 500;
       },
       "telemetry HTTP 500"},
  };
  for (const auto& [name, answer, error] : cases) {
    // Failed cases leave their events queued, so each case starts from a fresh outbox holding a, b
    // and c.
    std::filesystem::remove(root() / "outbox.json");
    std::vector<TelemetryEvent> events = {sample_event("a", clock_->now_secs()), sample_event("b", clock_->now_secs()),
                                          sample_event("c", clock_->now_secs())};
    ASSERT_TRUE(Outbox::save(root() / "outbox.json", events));
    collector_.answer_with(answer);
    const auto result = flush_once();
    if (error) {
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), *error) << name;
      EXPECT_EQ(queued().size(), 3u) << name << ": nothing removed";
    } else {
      EXPECT_TRUE(result) << name << ": " << result.error();
      EXPECT_TRUE(queued().empty()) << name;
    }
  }
}

TEST_F(FlushTest, AcknowledgeKeepsEventsQueuedDuringTheRequest) {
  queue(2);
  collector_.answer_with([this](const json::Value& body, httplib::Response& response) {
    // Another writer adds an event while the request is still in flight.
    ASSERT_TRUE(outbox().enqueue(sample_event("during", clock_->now_secs())));
    Collector::confirm_all(body, response);
  });
  ASSERT_TRUE(flush_once());
  // Acknowledge removes only the ids that were sent, so the event added during the request
  // survives.
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].id, "during");
}

TEST_F(FlushTest, FailedAttemptsBackOffOneTwoFourAndEightSeconds) {
  queue(2);
  // Every attempt fails with 503, so flush_pending uses up all its attempts.
  collector_.answer_with([](const json::Value&, httplib::Response& response) { response.status = 503; });
  ScopedContext endpoint(with_endpoint(collector_.endpoint()));
  flush_pending();
  EXPECT_EQ(collector_.bodies().size(), 4u);
  // Four attempts and four waits, each wait double the one before, starting at one second, and the
  // events stay queued afterwards.
  EXPECT_EQ(clock_->sleeps(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s, 8s}));
  EXPECT_EQ(queued().size(), 2u);
}

TEST_F(FlushTest, GivesUpAtOnceWhileAnotherFlushRuns) {
  queue(2);
  ScopedContext endpoint(with_endpoint(collector_.endpoint()));
  {
    // While any other holder has flush.lock, flush_pending returns at once without sending.
    auto other_process = platform::file_lock(root() / "flush.lock");  // another handle: as another process
    ASSERT_TRUE(other_process);
    flush_pending();
  }
  {
    // The in-process flag is held here, so a second acquire fails and flush_pending also gives up.
    auto in_this_process = FlushGuard::acquire();
    ASSERT_TRUE(in_this_process);
    EXPECT_FALSE(FlushGuard::acquire());
    flush_pending();
  }
  EXPECT_TRUE(collector_.bodies().empty());
  EXPECT_EQ(queued().size(), 2u);

  flush_pending();  // both released: the flag and flush.lock
  EXPECT_TRUE(queued().empty());
}

TEST_F(FlushTest, EnqueueAndFlushStoresTheEventAndStartsOneBackgroundFlush) {
  ScopedContext endpoint(with_endpoint(collector_.endpoint()));
  commands::EventLoop main_thread;
  {
    // The checks below run only after shutdown and after the runtime is destroyed, by which point
    // the test expects the background flush to have delivered the event.
    commands::Runtime runtime(main_thread, 2, 1);
    enqueue_and_flush(sample_event("sent", clock_->now_secs()), runtime);
    runtime.shutdown();
  }
  ASSERT_EQ(collector_.bodies().size(), 1u);
  EXPECT_EQ(collector_.bodies()[0]["events"][0]["id"], "sent");
  EXPECT_TRUE(queued().empty());
}

TEST_F(FlushTest, EnqueueAndFlushDropsAFailedEnqueueAndStartsNoFlush) {
  // An unparsable outbox makes the enqueue fail.
  testing::write_text(root() / "outbox.json", "broken");
  ScopedContext endpoint(with_endpoint(collector_.endpoint()));
  commands::EventLoop main_thread;
  {
    commands::Runtime runtime(main_thread, 2, 1);
    enqueue_and_flush(sample_event("lost", clock_->now_secs()), runtime);
    runtime.shutdown();
  }
  EXPECT_TRUE(collector_.bodies().empty());
  // No flush starts, and the broken file is left exactly as it was.
  EXPECT_EQ(testing::read_text(root() / "outbox.json"), "broken");
}

}  // namespace
}  // namespace tavo::telemetry
