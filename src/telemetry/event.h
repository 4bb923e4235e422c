#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "telemetry/localization_diagnostic.h"

namespace tavo::telemetry {

// One telemetry record. Other modules make events only through new_event and
// completed_event, may set further fields, and hand them to the outbox, which scrubs
// them (sanitize) before they are stored.
struct TelemetryEvent {
  std::string id;
  std::uint64_t occurred_at = 0;
  std::string app_version;
  std::optional<std::string> codex_version;
  std::string stage;
  std::string outcome;
  std::optional<std::string> error_code;
  std::optional<std::string> install_method;
  std::optional<std::string> os_arch;
  std::optional<std::uint64_t> elapsed_ms;
  std::optional<std::string> path_kind;
  std::optional<std::string> operation;
  std::optional<std::string> error_message;
  std::optional<std::string> session_id;
  std::optional<std::string> source;
  std::optional<bool> fatal;
  std::optional<LocalizationDiagnostic> diagnostic;

  bool operator==(const TelemetryEvent&) const = default;
};

inline constexpr std::uint64_t kMaxElapsedMs = 86'400'000;  // one day

// The stored form, keys in field order: codexVersion to pathKind and elapsedMs are
// always written (null when absent), operation to diagnostic only when present.
json::Ordered to_json(const TelemetryEvent& event);
// id, occurredAt, appVersion, stage and outcome are required; other keys may be missing
// or null; unknown keys are ignored.
Result<TelemetryEvent> read_event(const json::Value& document);

// A bare event of this process: new id, now, the app version, "macos-x86_64", the
// session id and the source; the installed Codex version only for the stages
// "localization" and "install". The error code is redacted.
TelemetryEvent new_event(std::string_view stage, std::string_view outcome, std::optional<std::string> error_code,
                         std::optional<std::string> install_method);

// The outcome of a finished operation: "failed" when an error is given (even an empty
// one), else "succeeded". A failed localisation run's diagnostic sets its error code and
// message.
TelemetryEvent completed_event(std::string_view stage, std::string_view operation, std::optional<std::string> error,
                               std::uint64_t elapsed_ms, std::optional<std::string> error_code,
                               std::optional<std::string> install_method);

// Every text field scrubbed and cut to its length; a rejected diagnostic dropped.
TelemetryEvent sanitize(TelemetryEvent event);

// "probe" on a hosted CI runner, else the given default.
std::string event_source(std::string_view default_source);

}  // namespace tavo::telemetry
