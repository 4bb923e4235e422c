/*
 * Keeps the telemetry queue as a JSON array in outbox.json. enqueue, pending and acknowledge each
 * take the process mutex and then outbox.lock, then load the queue from the file or a backup.
 * enqueue and acknowledge also save the changed queue through the atomic-file store. A guard
 * destroyed during stack unwinding marks the shared mutex broken. From then on outbox_lock fails
 * instead of touching a queue that may be half-changed.
 */
#include "telemetry/outbox.h"

#include <algorithm>
#include <exception>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "telemetry/folder.h"

namespace tavo::telemetry {
namespace {

struct OutboxMutex {
  std::mutex mutex;
  bool broken = false;  // guarded by mutex
};

OutboxMutex& outbox_mutex() {
  // There is one instance per process, shared by every Outbox whatever its path.
  static OutboxMutex instance;
  return instance;
}

bool is_present(const std::filesystem::path& path) {
  std::error_code ignored;
  // Errors such as a denied permission count as absent, so the lookup falls through to the next
  // candidate.
  return std::filesystem::exists(path, ignored);
}

// Which file the queue is read from: outbox.json, else outbox.json.bak, else outbox.bak.
std::optional<std::filesystem::path> queue_source(const std::filesystem::path& path) {
  if (is_present(path)) return path;
  const auto state_store_backup = atomic_file::backup_path(path);
  if (is_present(state_store_backup)) return state_store_backup;
  auto short_backup = std::filesystem::path(path).replace_extension("bak");
  if (is_present(short_backup)) return short_backup;
  return std::nullopt;
}

IoResult<std::vector<TelemetryEvent>> parse_queue(std::string_view bytes) {
  auto document = json::parse_strict(bytes);
  // A single malformed event fails the whole load, so enqueue and acknowledge do not overwrite a
  // file they could not read.
  if (!document) return std::unexpected(IoError::invalid_data(document.error()));
  if (!document->is_array()) {
    return std::unexpected(IoError::invalid_data(json::invalid_type(*document, "a sequence")));
  }
  std::vector<TelemetryEvent> events;
  events.reserve(document->size());
  for (const auto& item : *document) {
    auto event = read_event(item);
    if (!event) return std::unexpected(IoError::invalid_data(event.error()));
    events.push_back(std::move(*event));
  }
  return events;
}

// Both queue locks, taken in order (mutex, then outbox.lock) and released in reverse.
struct QueueLocks {
  OutboxMutexGuard mutex;
  platform::FileLock file;
};

IoResult<QueueLocks> lock_queue(const std::filesystem::path& path) {
  auto mutex = outbox_lock();
  if (!mutex) return std::unexpected(mutex.error());
  // outbox.json gives outbox.lock.
  auto file = platform::file_lock(std::filesystem::path(path).replace_extension("lock"));
  if (!file) return std::unexpected(file.error());
  // Members are destroyed in reverse order, so the file lock is released before the mutex.
  return QueueLocks{std::move(*mutex), std::move(*file)};
}

}  // namespace

OutboxMutexGuard::OutboxMutexGuard(std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)), exceptions_on_entry_(std::uncaught_exceptions()) {}

OutboxMutexGuard::~OutboxMutexGuard() {
  // Only a guard that still owns the lock and is destroyed while more exceptions are in flight
  // than at construction marks the mutex broken. The flag is set while the lock is still held,
  // because lock_ is destroyed after this body.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) outbox_mutex().broken = true;
}

IoResult<OutboxMutexGuard> outbox_lock() {
  auto& shared = outbox_mutex();
  std::unique_lock lock(shared.mutex);
  if (shared.broken) return std::unexpected(IoError::invalid_data(kOutboxPoisonedText));
  return OutboxMutexGuard(std::move(lock));
}

IoResult<std::vector<TelemetryEvent>> Outbox::load(const std::filesystem::path& path) {
  const auto source = queue_source(path);
  // No file at all means an empty queue, not an error.
  if (!source) return std::vector<TelemetryEvent>{};
  auto bytes = platform::read_file(*source);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_queue(*bytes);
}

IoResult<void> Outbox::save(const std::filesystem::path& path, const std::vector<TelemetryEvent>& events) {
  json::Ordered array = json::Ordered::array();
  for (const auto& event : events) array.push_back(to_json(event));
  auto text = json::to_compact(array);
  if (!text) return std::unexpected(IoError::invalid_data(text.error()));
  return atomic_file::write(path, *text);
}

void Outbox::trim(std::vector<TelemetryEvent>& events) {
  const std::uint64_t now = now_secs();
  std::erase_if(events, [now](const TelemetryEvent& event) {
    // An event stamped in the future counts as age 0 and is kept; for example, now 100 and
    // occurred_at 150 give 0.
    const std::uint64_t age = event.occurred_at > now ? 0 : now - event.occurred_at;
    return age > kMaxEventAgeSecs;
  });
  // Example: 230 events keep the last 200.
  if (events.size() > kOutboxCapacity) events.erase(events.begin(), events.end() - kOutboxCapacity);
}

IoResult<void> Outbox::enqueue(TelemetryEvent event) const {
  auto locks = lock_queue(path);
  if (!locks) return std::unexpected(locks.error());
  auto events = load(path);
  if (!events) return std::unexpected(events.error());
  // trim runs after the append, so a new event older than 30 days is itself dropped.
  events->push_back(sanitize(std::move(event)));
  trim(*events);
  return save(path, *events);
}

IoResult<std::vector<TelemetryEvent>> Outbox::pending() const {
  auto locks = lock_queue(path);
  if (!locks) return std::unexpected(locks.error());
  auto events = load(path);
  // Trimming here is in memory only; expired events stay in the file until an enqueue rewrites it.
  if (events) trim(*events);
  return events;
}

IoResult<void> Outbox::acknowledge(const std::vector<std::string>& ids) const {
  auto locks = lock_queue(path);
  if (!locks) return std::unexpected(locks.error());
  auto events = load(path);
  if (!events) return std::unexpected(events.error());
  std::erase_if(*events, [&ids](const TelemetryEvent& event) {
    return std::find(ids.begin(), ids.end(), event.id) != ids.end();
  });
  return save(path, *events);
}

Outbox outbox_in(const std::filesystem::path& root) { return Outbox{root / kOutboxFile}; }

}  // namespace tavo::telemetry
