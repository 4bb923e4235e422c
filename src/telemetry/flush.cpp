/*
 * Delivers queued telemetry events to the configured endpoint. enqueue_and_flush stores an event
 * in the outbox and spawns flush_pending. flush_pending holds a process-wide flag and a file lock
 * so one flush runs at a time, then calls flush up to kFlushAttempts times with growing pauses.
 * Each flush sends the first pending events that fit the byte limit. It acknowledges them in the
 * outbox only after the receipt names exactly those ids.
 */
#include "telemetry/flush.h"

#include <algorithm>

#include "commands/runtime.h"
#include "context.h"
#include "platform/file_lock.h"
#include "platform/https.h"
#include "telemetry/folder.h"
#include "telemetry/ids.h"

namespace tavo::telemetry {
namespace {

// Set while a FlushGuard holds it; keeps a second thread of this process from flushing.
std::atomic<bool> flushing{false};

// A stalled endpoint must not hold flush.lock for ever.
constexpr DeliveryClient kBackgroundClient{.total_timeout = std::chrono::seconds(30)};

// Drops events from the end until the body fits kBodyLimitBytes. It shrinks batch in place, so the
// ids the caller collects afterwards match what was sent. It fails if even one event alone is too
// large.
Result<std::string> delivery_body(const std::string& device_id, std::vector<TelemetryEvent>& batch) {
  while (!batch.empty()) {
    // A generic value: its keys, and every event's, come out in alphabetical order.
    json::Value events = json::Value::array();
    for (const auto& event : batch) events.push_back(json::Value(to_json(event)));
    auto body = json::to_compact(json::Value{{"deviceId", device_id}, {"events", std::move(events)}});
    if (!body) return fail(body.error());
    if (body->size() <= kBodyLimitBytes) return body;
    batch.pop_back();
  }
  return fail("telemetry event exceeds batch byte limit");
}

// The receipt confirms the batch when "acceptedIds" holds each sent id exactly once and
// nothing else.
Status check_receipt(const std::string& response_body, const std::vector<std::string>& sent_ids) {
  auto receipt = json::parse_strict(response_body);
  const json::Value* accepted = receipt ? json::member(*receipt, "acceptedIds") : nullptr;
  if (accepted == nullptr || !accepted->is_array()) return fail("telemetry receipt not confirmed");
  // Equal sizes plus each sent id appearing exactly once leave no room for other entries. Sending
  // [a, b] and receiving [a, a] fails, because b counts zero.
  bool matches = accepted->size() == sent_ids.size();
  for (const auto& id : sent_ids) {
    matches = matches && std::count(accepted->begin(), accepted->end(), json::Value(id)) == 1;
  }
  if (!matches) return fail("telemetry receipt does not match sent events");
  return {};
}

}  // namespace

std::optional<FlushGuard> FlushGuard::acquire() {
  bool expected = false;
  // Only the caller that flips the flag from false gets a guard; every other caller gets none at
  // once.
  if (!flushing.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) return std::nullopt;
  return FlushGuard();
}

// The moved-from guard no longer clears the flag, so the flag is cleared once.
FlushGuard::FlushGuard(FlushGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}

FlushGuard::~FlushGuard() {
  if (held_) flushing.store(false, std::memory_order_release);
}

Status flush_with(const DeliveryClient& client, const std::string& endpoint, const Outbox& outbox,
                  const std::filesystem::path& root) {
  if (endpoint.empty()) return {};
  auto queued = outbox.pending();
  if (!queued) return fail(queued.error().message);
  // At most kBatchSize of the pending events.
  std::vector<TelemetryEvent> batch(queued->begin(), queued->begin() + std::min(queued->size(), kBatchSize));
  if (batch.empty()) return {};
  auto device = persistent_device_id(root);
  if (!device) return fail(device.error().message);
  TAVO_ASSIGN_OR_RETURN(std::string body, delivery_body(*device, batch));

  auto response = platform::https::perform({.method = "POST",
                                            .url = endpoint,
                                            .headers = {{"Content-Type", "application/json"}},
                                            .body = std::move(body),
                                            .total_timeout = client.total_timeout,
                                            .redirects = platform::https::Redirects::HttpsOnly});
  // Transport errors, non-2xx statuses and unconfirmed receipts all return before acknowledge is
  // called.
  if (!response) return fail(response.error().description);
  if (response->status < 200 || response->status > 299) {
    return fail("telemetry HTTP " + std::to_string(response->status));
  }
  std::vector<std::string> sent_ids;
  for (const auto& event : batch) sent_ids.push_back(event.id);
  TAVO_RETURN_IF_ERROR(check_receipt(response->body, sent_ids));
  if (auto acknowledged = outbox.acknowledge(sent_ids); !acknowledged) return fail(acknowledged.error().message);
  return {};
}

Status flush(const std::filesystem::path& root, const Outbox& outbox) {
  const std::string& endpoint = context().settings.telemetry_endpoint;
  if (endpoint.empty()) return {};
  return flush_with(kBackgroundClient, endpoint, outbox, root);
}

void flush_pending() {
  auto guard = FlushGuard::acquire();
  if (!guard) return;
  auto root = telemetry_root();
  if (!root) return;
  auto flush_lock = platform::try_file_lock(*root / kFlushLockFile);
  // Also returns when the lock is held elsewhere.
  if (!flush_lock || !*flush_lock) return;
  const Outbox outbox = outbox_in(*root);
  for (int attempt = 0; attempt < kFlushAttempts; ++attempt) {
    if (!flush(*root, outbox)) {
      // Waits 1, 2, 4 … seconds, capped at 256 from the ninth try. A false from pause ends the
      // flush.
      if (!pause(std::chrono::seconds(1LL << std::min(attempt, 8)))) return;
      continue;
    }
    auto remaining = outbox.pending();
    // A successful round that leaves events queued goes on to the next batch within the same
    // attempt budget.
    if (remaining && remaining->empty()) return;
  }
}

void enqueue_and_flush(TelemetryEvent event, commands::Runtime& runtime) {
  // The session was finished at the exit: what the exit cut short has no outcome to record.
  if (context().stopping().raised()) return;
  auto root = telemetry_root();
  if (!root) return;
  // A failed enqueue drops the event without an error.
  if (!outbox_in(*root).enqueue(std::move(event))) return;
  runtime.spawn([] { flush_pending(); });
}

}  // namespace tavo::telemetry
