#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

// Application sessions: each running window process leaves a marker in sessions/ of the
// telemetry folder; the next start reports the markers of processes that are gone as
// unclean sessions. Start and exit hold sessions.lock for their whole work.
namespace tavo::telemetry {

struct SessionMarker {
  std::string session_id;
  std::string app_version;
  std::uint64_t started_at = 0;
  std::uint32_t process_id = 0;

  bool operator==(const SessionMarker&) const = default;
};

json::Ordered to_json(const SessionMarker& marker);
// All four keys required; an array of the four values in key order is accepted too.
Result<SessionMarker> read_session_marker(const json::Value& document);

// Queues the stored panic record, a first start, the unclean earlier sessions and the
// start-up, and writes this process's marker. Every error is dropped.
void start_session();

// Queues the shut-down and removes this process's marker. Every error is dropped.
void finish_session();

// sessions/<process id>-<session id>.json under the telemetry folder.
std::filesystem::path current_marker_path(const std::filesystem::path& root);

// Whether the process exists, by `/bin/kill -0`; true when that cannot be found out.
bool process_is_alive(std::uint32_t process_id);

}  // namespace tavo::telemetry
