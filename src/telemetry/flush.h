#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"
#include "telemetry/event.h"
#include "telemetry/outbox.h"

namespace tavo::commands {
class Runtime;
}

// Delivery of the queue to the collection endpoint (a setting, empty in this build: a
// flush then sends nothing and never waits, and events stay queued).
namespace tavo::telemetry {

inline constexpr std::size_t kBatchSize = 50;
inline constexpr std::size_t kBodyLimitBytes = 131'072;
inline constexpr int kFlushAttempts = 4;

// The per-request settings of the HTTPS client one delivery uses.
struct DeliveryClient {
  std::chrono::milliseconds total_timeout{0};  // 0: none
};

// The process's "a flush runs" flag, held for the life of one flush and cleared
// however the flush ends.
class FlushGuard {
 public:
  // None when a flush already runs in this process.
  static std::optional<FlushGuard> acquire();
  FlushGuard(FlushGuard&& other) noexcept;
  FlushGuard& operator=(FlushGuard&&) = delete;
  ~FlushGuard();

 private:
  FlushGuard() = default;
  bool held_ = true;
};

// Sends the first batch of the queue (at most 50 events and 131,072 bytes) and removes
// the events the endpoint's receipt confirms. An empty endpoint succeeds at once.
Status flush_with(const DeliveryClient& client, const std::string& endpoint, const Outbox& outbox,
                  const std::filesystem::path& root);

// One delivery attempt to the configured endpoint.
Status flush(const std::filesystem::path& root, const Outbox& outbox);

// Up to four attempts with back-off (1, 2, 4, 8 s), stopping once the queue is empty.
// Gives up at once when a flush already runs in this process or another process holds
// flush.lock. Blocks the calling thread; never reports anything.
void flush_pending();

// Stores the event and starts one background flush on the runtime; every error is
// dropped (telemetry never makes a user operation fail). Nothing is stored once the exit
// has raised the stop signal: the session is finished by then.
void enqueue_and_flush(TelemetryEvent event, commands::Runtime& runtime);

}  // namespace tavo::telemetry
