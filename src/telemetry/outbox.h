#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "telemetry/event.h"

// The on-disk queue of events not yet delivered: outbox.json in the telemetry folder,
// at most 200 events and none older than 30 days. Every read-modify-write holds the
// process-wide outbox mutex and then outbox.lock, so threads and processes never lose
// each other's events.
namespace tavo::telemetry {

inline constexpr std::size_t kOutboxCapacity = 200;
inline constexpr std::uint64_t kMaxEventAgeSecs = 2'592'000;  // 30 days
inline constexpr const char* kOutboxPoisonedText = "outbox lock poisoned";

// Holds the outbox mutex. A holder left by an exception marks the mutex broken for the
// rest of the process, as the queue may then be half-changed.
class OutboxMutexGuard {
 public:
  explicit OutboxMutexGuard(std::unique_lock<std::mutex> lock);
  OutboxMutexGuard(OutboxMutexGuard&&) noexcept = default;
  ~OutboxMutexGuard();

 private:
  std::unique_lock<std::mutex> lock_;
  int exceptions_on_entry_;
};

// Fails with "outbox lock poisoned" once the mutex is broken.
IoResult<OutboxMutexGuard> outbox_lock();

struct Outbox {
  std::filesystem::path path;  // outbox.json

  // The queue, from outbox.json, else from its backups; no lock taken. An outbox.json
  // that exists but does not read or parse is an error whatever the backups hold.
  static IoResult<std::vector<TelemetryEvent>> load(const std::filesystem::path& path);
  // Compact JSON through the state-file store (keeps the previous queue as .bak).
  static IoResult<void> save(const std::filesystem::path& path, const std::vector<TelemetryEvent>& events);
  // Drops events older than 30 days, then the oldest by position beyond 200.
  static void trim(std::vector<TelemetryEvent>& events);

  // Scrubs and appends the event; on error it is lost.
  IoResult<void> enqueue(TelemetryEvent event) const;
  // The trimmed queue, oldest first; the file is not written.
  IoResult<std::vector<TelemetryEvent>> pending() const;
  // Removes the events with these ids and rewrites the queue.
  IoResult<void> acknowledge(const std::vector<std::string>& ids) const;
};

// outbox.json in the telemetry folder.
Outbox outbox_in(const std::filesystem::path& root);

}  // namespace tavo::telemetry
