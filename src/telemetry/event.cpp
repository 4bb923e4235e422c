/*
 * Builds, serialises, reads and scrubs telemetry events. new_event fills the fields every event
 * shares, and completed_event adds an operation's result on top of it. to_json and read_event
 * convert to and from the stored form. sanitize redacts and cuts each text field before storage.
 */
#include "telemetry/event.h"

#include <algorithm>
#include <array>

#include "clients/codex_update.h"
#include "context.h"
#include "platform/folders.h"
#include "platform/json_fields.h"
#include "telemetry/folder.h"
#include "telemetry/ids.h"
#include "telemetry/redact.h"

namespace tavo::telemetry {
namespace {

// Written as os_arch on every event new_event makes.
constexpr std::string_view kOsArch = "macos-x86_64";
// Path kinds sanitize keeps as they are; any other value goes through redact_path_kind.
constexpr std::array<std::string_view, 5> kPathKinds = {"asar", "package", "portable", "none", "other"};

// Gives the always-written keys a null when the field is absent.
template <class T>
json::Ordered or_null(const std::optional<T>& value) {
  return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

// Leaves the key out entirely when the field is absent; used for the trailing keys of to_json.
template <class T>
void put_if_present(json::Ordered& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

bool looks_up_codex_version(std::string_view stage) { return stage == "localization" || stage == "install"; }

// Cuts only; sanitize uses it for the id, the session id and the operation, which are not
// redacted.
void limit(std::string& field, std::size_t length) { field = limit_text(field, length); }
void limit(std::optional<std::string>& field, std::size_t length) {
  if (field) limit(*field, length);
}
// Redacts first and cuts after, so the length limit applies to the redacted text.
void redact_and_limit(std::string& field, std::size_t length) { field = limit_text(redact_text(field), length); }
void redact_and_limit(std::optional<std::string>& field, std::size_t length) {
  if (field) redact_and_limit(*field, length);
}

}  // namespace

// Key order follows this initialiser, then the put_if_present calls. A fatal of false is still
// written, since only absence drops a key.
json::Ordered to_json(const TelemetryEvent& event) {
  json::Ordered object{{"id", event.id},
                       {"occurredAt", event.occurred_at},
                       {"appVersion", event.app_version},
                       {"codexVersion", or_null(event.codex_version)},
                       {"stage", event.stage},
                       {"outcome", event.outcome},
                       {"errorCode", or_null(event.error_code)},
                       {"installMethod", or_null(event.install_method)},
                       {"osArch", or_null(event.os_arch)},
                       {"elapsedMs", or_null(event.elapsed_ms)},
                       {"pathKind", or_null(event.path_kind)}};
  put_if_present(object, "operation", event.operation);
  put_if_present(object, "errorMessage", event.error_message);
  put_if_present(object, "sessionId", event.session_id);
  put_if_present(object, "source", event.source);
  put_if_present(object, "fatal", event.fatal);
  // The diagnostic is serialised by its own module.
  if (event.diagnostic) object["diagnostic"] = localization_diagnostic::to_json(*event.diagnostic);
  return object;
}

Result<TelemetryEvent> read_event(const json::Value& document) {
  // Arrays and other non-objects are refused before any field is read. Each later read returns its
  // error at the first missing required key or wrong type.
  if (!document.is_object()) return fail(json::invalid_type(document, "struct TelemetryEvent"));
  TelemetryEvent event;
  TAVO_ASSIGN_OR_RETURN(event.id, json::required_field(document, "id", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.occurred_at, json::required_field(document, "occurredAt", json::read_u64));
  TAVO_ASSIGN_OR_RETURN(event.app_version, json::required_field(document, "appVersion", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.codex_version, json::optional_field(document, "codexVersion", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.stage, json::required_field(document, "stage", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.outcome, json::required_field(document, "outcome", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.error_code, json::optional_field(document, "errorCode", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.install_method, json::optional_field(document, "installMethod", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.os_arch, json::optional_field(document, "osArch", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.elapsed_ms, json::optional_field(document, "elapsedMs", json::read_u64));
  TAVO_ASSIGN_OR_RETURN(event.path_kind, json::optional_field(document, "pathKind", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.operation, json::optional_field(document, "operation", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.error_message, json::optional_field(document, "errorMessage", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.session_id, json::optional_field(document, "sessionId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.source, json::optional_field(document, "source", json::read_string));
  TAVO_ASSIGN_OR_RETURN(event.fatal, json::optional_field(document, "fatal", json::read_bool));
  TAVO_ASSIGN_OR_RETURN(event.diagnostic,
                        json::optional_field(document, "diagnostic", localization_diagnostic::read));
  return event;
}

TelemetryEvent new_event(std::string_view stage, std::string_view outcome, std::optional<std::string> error_code,
                         std::optional<std::string> install_method) {
  TelemetryEvent event;
  event.id = random_id();
  event.occurred_at = now_secs();
  event.app_version = context().settings.app_version;
  // Only these stages look up the installed Codex version; for the rest codex_version stays
  // absent.
  if (looks_up_codex_version(stage)) event.codex_version = clients::codex_update::installed_version();
  event.stage = stage;
  event.outcome = outcome;
  // Only the code is redacted here; the other fields are scrubbed later by sanitize.
  if (error_code) event.error_code = redact_text(*error_code);
  event.install_method = std::move(install_method);
  event.os_arch = std::string(kOsArch);
  event.session_id = session_id();
  // "probe" on a hosted runner, else "client".
  event.source = event_source("client");
  return event;
}

TelemetryEvent completed_event(std::string_view stage, std::string_view operation, std::optional<std::string> error,
                               std::uint64_t elapsed_ms, std::optional<std::string> error_code,
                               std::optional<std::string> install_method) {
  // Any error text, even "", makes the outcome "failed".
  TelemetryEvent event = new_event(stage, error ? "failed" : "succeeded", std::move(error_code),
                                   std::move(install_method));
  event.operation = operation;
  // For example, 100,000,000 ms becomes 86,400,000.
  event.elapsed_ms = std::min(elapsed_ms, kMaxElapsedMs);
  if (error) event.error_message = redact_text(*error);
  // A localisation error that parses as a diagnostic replaces both the code and the redacted
  // message with text built from its step and category. Step "copy" with category "permission"
  // gives "localization.copy.permission" and "Localization failure: copy; permission". An error
  // that does not parse keeps the redacted message and the caller's code.
  if (stage == "localization" && error) {
    event.diagnostic = localization_diagnostic::parse(*error);
    if (event.diagnostic) {
      const std::string& step = event.diagnostic->step;
      const std::string& category = event.diagnostic->category;
      event.error_code = "localization." + step + "." + category;
      event.error_message = "Localization failure: " + step + "; " + category;
    }
  }
  return event;
}

TelemetryEvent sanitize(TelemetryEvent event) {
  // The id, operation and session_id are only cut. The other text fields are redacted, then cut to
  // the length given.
  limit(event.id, 80);
  redact_and_limit(event.app_version, 40);
  redact_and_limit(event.codex_version, 40);
  redact_and_limit(event.stage, 40);
  redact_and_limit(event.outcome, 20);
  redact_and_limit(event.error_code, 80);
  redact_and_limit(event.install_method, 30);
  redact_and_limit(event.os_arch, 20);
  // Listed values pass unchanged; others are replaced by redact_path_kind's result.
  if (event.path_kind && std::find(kPathKinds.begin(), kPathKinds.end(), *event.path_kind) == kPathKinds.end()) {
    event.path_kind = redact_path_kind(*event.path_kind);
  }
  limit(event.operation, 80);
  redact_and_limit(event.error_message, 500);
  limit(event.session_id, 64);
  redact_and_limit(event.source, 20);
  // sanitized consumes the diagnostic and may return none, which drops it from the event.
  if (event.diagnostic) event.diagnostic = std::move(*event.diagnostic).sanitized();
  return event;
}

std::string event_source(std::string_view default_source) {
  // Both variables must hold exactly these values; if either is missing or different, the default
  // is used.
  const bool hosted_runner = platform::env_var("GITHUB_ACTIONS") == "true" &&
                             platform::env_var("RUNNER_ENVIRONMENT") == "github-hosted";
  return hosted_runner ? "probe" : std::string(default_source);
}

}  // namespace tavo::telemetry
