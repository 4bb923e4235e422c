/*
 * Records application sessions in the telemetry folder so that a later start can report processes
 * that ended without finishing. start_session creates sessions/, takes sessions.lock and runs
 * record_start, whose steps go in a fixed order. That order is: device id, any stored panic
 * record, a first-start event, the reports on markers of dead processes, and finally this
 * process's marker and the start-up event. finish_session takes the same lock, queues the
 * shut-down and deletes the marker. Markers are written with to_json and read back with
 * read_session_marker, and process_is_alive decides which ones belong to processes that are gone.
 */
#include "telemetry/session.h"

#include <unistd.h>

#include <climits>
#include <optional>

#include "context.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/json_fields.h"
#include "platform/process.h"
#include "platform/system_tools.h"
#include "telemetry/event.h"
#include "telemetry/folder.h"
#include "telemetry/ids.h"
#include "telemetry/outbox.h"

namespace tavo::telemetry {
namespace {

// Counted before any filter, so the own marker, non-JSON entries and unreadable markers all use up
// the allowance; entries past it stay on disk for a later start.
constexpr std::size_t kMaxMarkersExamined = 200;
constexpr const char* kUncleanSessionText =
    "Previous session ended without a clean exit; crash, forced termination or power loss is possible";

// A failed check counts as absent.
bool is_present(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The start's steps end at the first error; file errors keep their text.
template <class T>
Status status_of(const IoResult<T>& result) {
  // Success results carry no value onward; only their error text matters here.
  if (!result) return fail(result.error().message);
  return {};
}

void remove_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

TelemetryEvent app_event(const char* operation) {
  TelemetryEvent event = new_event("app", "succeeded", std::nullopt, std::nullopt);
  event.operation = operation;
  return event;
}

// Carries the session id and version of the dead process, not of this one, so the report is
// attributed to the session that ended badly.
TelemetryEvent unclean_session_event(const SessionMarker& marker) {
  TelemetryEvent event = new_event("app", "failed", "unclean_session", std::nullopt);
  event.operation = "app.unclean_session";
  event.session_id = marker.session_id;
  event.app_version = marker.app_version;
  event.error_message = kUncleanSessionText;
  event.fatal = false;
  return event;
}

// Any failure to read, parse or match the marker shape gives nullopt; the caller then skips the
// file and leaves it in place.
std::optional<SessionMarker> read_marker_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  auto document = json::parse_strict(*bytes);
  if (!document) return std::nullopt;
  auto marker = read_session_marker(*document);
  if (!marker) return std::nullopt;
  return std::move(*marker);
}

// The panic record a crashed process left: queued, then deleted. A record that does not
// read stays where it is.
Status queue_stored_panic(const std::filesystem::path& root, const Outbox& outbox) {
  // A missing or malformed record is not an error. The file is deleted only after enqueue
  // succeeds, so a failed enqueue leaves it to be retried on the next start.
  const auto path = root / kPanicEventFile;
  auto bytes = platform::read_file(path);
  if (!bytes) return {};
  auto document = json::parse_strict(*bytes);
  if (!document) return {};
  auto event = read_event(*document);
  if (!event) return {};
  TAVO_RETURN_IF_ERROR(status_of(outbox.enqueue(std::move(*event))));
  remove_ignoring_errors(path);
  return {};
}

// Reports and deletes the markers of processes that are gone, looking at the first 200
// entries of sessions/ only.
Status report_stale_markers(const std::filesystem::path& root, const Outbox& outbox,
                            const std::filesystem::path& own_marker) {
  std::error_code error;
  std::filesystem::directory_iterator entries(root / kSessionsFolder, error);
  if (error) return fail(error.message());
  const std::uint64_t now = now_secs();
  std::size_t examined = 0;
  // A failed step of the listing ends it with `error` set.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    // Post-increment: entries 1 to 200 see values 0 to 199 and are processed, and the 201st sees
    // 200 and stops the loop.
    if (examined++ == kMaxMarkersExamined) break;
    const auto& path = entries->path();
    // Skipping the own marker matters when this process runs start_session again and its marker
    // already exists.
    if (path == own_marker || path.extension() != ".json") continue;
    const auto marker = read_marker_file(path);
    // Markers of live processes are left for their owners to remove; unreadable ones are kept too.
    if (!marker || process_is_alive(marker->process_id)) continue;
    // A start time later than now (clock moved back) gives age 0 instead of an unsigned wrap:
    // started_at 1000 and now 900 give 0, which is then reported.
    const std::uint64_t age = marker->started_at > now ? 0 : now - marker->started_at;
    // Markers too old to report are still deleted below, so they do not pile up.
    if (age <= kMaxEventAgeSecs) {
      // A failed enqueue returns before the delete, so this marker is seen again next start.
      TAVO_RETURN_IF_ERROR(status_of(outbox.enqueue(unclean_session_event(*marker))));
    }
    remove_ignoring_errors(path);
  }
  // Catches a failed step of the listing, which ends the loop rather than reporting it inside.
  if (error) return fail(error.message());
  return {};
}

// The steps of a start after sessions.lock is taken; the first failure ends them.
Status record_start(const std::filesystem::path& root) {
  const Outbox outbox = outbox_in(root);
  const auto own_marker = current_marker_path(root);
  // Checked before persistent_device_id runs, so a seed file that call leaves behind cannot hide
  // the first start.
  const bool first_start = !is_present(root / kDeviceSeedFile);
  TAVO_RETURN_IF_ERROR(status_of(persistent_device_id(root)));
  TAVO_RETURN_IF_ERROR(queue_stored_panic(root, outbox));
  if (first_start) {
    TelemetryEvent event = new_event("setup", "succeeded", std::nullopt, std::nullopt);
    event.operation = "setup.first_start";
    TAVO_RETURN_IF_ERROR(status_of(outbox.enqueue(std::move(event))));
  }
  TAVO_RETURN_IF_ERROR(report_stale_markers(root, outbox, own_marker));
  // Makes a repeated start in the same process write no second marker and queue no second start-up
  // event.
  if (is_present(own_marker)) return {};  // this process started its session before
  const SessionMarker marker{session_id(), context().settings.app_version, now_secs(),
                             static_cast<std::uint32_t>(::getpid())};
  // The marker is written before the start-up event is queued; if queuing fails, the marker still
  // exists.
  TAVO_RETURN_IF_ERROR(status_of(atomic_file::write_json(own_marker, to_json(marker))));
  return status_of(outbox.enqueue(app_event("app.startup")));
}

}  // namespace

// Key names and order match what read_session_marker expects.
json::Ordered to_json(const SessionMarker& marker) {
  return json::Ordered{{"sessionId", marker.session_id},
                       {"appVersion", marker.app_version},
                       {"startedAt", marker.started_at},
                       {"processId", marker.process_id}};
}

Result<SessionMarker> read_session_marker(const json::Value& document) {
  TAVO_ASSIGN_OR_RETURN(
      const json::Value object,
      json::record_object(document, {"sessionId", "appVersion", "startedAt", "processId"}, "struct SessionMarker"));
  SessionMarker marker;
  TAVO_ASSIGN_OR_RETURN(marker.session_id, json::required_field(object, "sessionId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(marker.app_version, json::required_field(object, "appVersion", json::read_string));
  TAVO_ASSIGN_OR_RETURN(marker.started_at, json::required_field(object, "startedAt", json::read_u64));
  TAVO_ASSIGN_OR_RETURN(marker.process_id, json::required_field(object, "processId", json::read_u32));
  return marker;
}

// Every failure (no telemetry root, sessions/ not created, lock not taken) ends the start silently
// with nothing written.
void start_session() {
  auto root = telemetry_root();
  if (!root) return;
  std::error_code error;
  std::filesystem::create_directories(*root / kSessionsFolder, error);
  if (error) return;
  auto lock = platform::file_lock(*root / kSessionsLockFile);
  if (!lock) return;
  (void)record_start(*root);
}

// Does not create folders. The shut-down event is queued before the marker goes, and the marker is
// removed even when queuing fails.
void finish_session() {
  auto root = telemetry_root();
  if (!root) return;
  auto lock = platform::file_lock(*root / kSessionsLockFile);
  if (!lock) return;
  (void)outbox_in(*root).enqueue(app_event("app.shutdown"));
  remove_ignoring_errors(current_marker_path(*root));
}

std::filesystem::path current_marker_path(const std::filesystem::path& root) {
  return root / kSessionsFolder / (std::to_string(::getpid()) + "-" + session_id() + ".json");
}

// A failed exit status from kill -0 means gone; an id of 0 or above INT_MAX is treated as gone
// without running anything.
bool process_is_alive(std::uint32_t process_id) {
  // kill(2) reads 0 and negative ids as process groups or "every process", which would
  // make a damaged marker look alive for ever; no real process has such an id.
  if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT_MAX)) return false;
  auto spec = context().tools.command(platform::tools::kKill, {"-0", std::to_string(process_id)});
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  auto output = platform::run(spec);
  // When the command cannot be run, the process is assumed alive, so its marker is kept rather
  // than reported as an unclean session.
  if (!output) return true;
  return output->status.success();
}

}  // namespace tavo::telemetry
