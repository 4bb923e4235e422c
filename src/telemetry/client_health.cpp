/*
 * Turns a health report from the page into a telemetry event that carries no free text of the
 * page. record_client_event reads the "event" argument through read_client_event_input,
 * client_event checks it against the fixed tables below and rebuilds it from their entries, and
 * enqueue_and_flush stores and ships the result. Each text the event keeps comes from these tables
 * or from new_event, or is a page string that matched a table entry exactly.
 */
#include "telemetry/client_health.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "commands/command_table.h"
#include "platform/json_fields.h"
#include "telemetry/flush.h"

namespace tavo::telemetry {
namespace {

// One permitted operation and the only stage it may be reported under; client_event refuses a
// report whose stage differs.
struct AllowedOperation {
  std::string_view operation;
  std::string_view stage;
};

// client_event takes the first entry whose operation matches. Every stage used here has a text in
// kFailureTexts, which failure_text relies on.
constexpr std::array<AllowedOperation, 52> kOperations = {{
    {"query_account", "account"},
    {"query_marketplace", "account"},
    {"query_client_ticker", "account"},
    {"list_codex_accounts", "account"},
    {"query_client_support", "account"},
    {"query_client_entries", "account"},
    {"import_codex_account", "account"},
    {"delete_codex_account", "account"},
    {"new_workbench_request", "account"},
    {"refresh_codex_account", "account"},
    {"login_customer_account", "account"},
    {"query_customer_account", "account"},
    {"activate_codex_account", "account"},
    {"logout_customer_account", "account"},
    {"start_codex_oauth_login", "account"},
    {"query_registration_reward", "account"},
    {"register_customer_account", "account"},
    {"link_customer_account_key", "account"},
    {"request_customer_email_code", "account"},
    {"query_customer_account_access", "account"},
    {"reset_customer_account_password", "account"},
    {"set_customer_billing_preference", "account"},
    {"recharge_customer_account_points", "account"},
    {"ui.error", "runtime"},
    {"ui.unhandled_rejection", "runtime"},
    {"launch_client", "runtime"},
    {"detect_clients", "runtime"},
    {"restart_client", "runtime"},
    {"is_client_running", "runtime"},
    {"open_external_url", "runtime"},
    {"get_saved_connection", "runtime"},
    {"open_client_location", "runtime"},
    {"read_customer_session", "runtime"},
    {"plan_changes", "configuration"},
    {"rollback_all", "configuration"},
    {"apply_changes", "configuration"},
    {"resolve_project", "configuration"},
    {"rollback_client", "configuration"},
    {"validate_credential", "configuration"},
    {"clear_client_config", "configuration"},
    {"configure_new_workbench", "configuration"},
    {"restore_saved_connection", "configuration"},
    {"app.update.check", "update"},
    {"app.update.install", "update"},
    {"updater.relaunch", "update"},
    {"check_codex_update", "update"},
    {"check_claude_update", "update"},
    {"check_codex_localization", "update"},
    {"test_connection", "model"},
    {"test_saved_client", "model"},
    {"ui.ready", "app"},
    {"app.heartbeat", "app"},
}};

// Outcomes the page may report; "failed" is the one that makes client_event attach a fixed
// message.
constexpr std::array<std::string_view, 3> kOutcomes = {"failed", "succeeded", "started"};
// Error codes kept as sent; client_event turns any other code into "operation_failed".
constexpr std::array<std::string_view, 7> kErrorCodes = {
    "timeout", "network_failed", "operation_failed", "javascript_error", "permission_denied",
    "unhandled_rejection", "authentication_failed"};
// The first name is the fallback when a script error's message matches none of these.
constexpr std::array<std::string_view, 7> kScriptErrorNames = {"Error",       "TypeError", "RangeError",
                                                               "ReferenceError", "SyntaxError", "URIError",
                                                               "EvalError"};

// One fixed failure message per stage.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFailureTexts = {{
    {"account", "Account operation failed"},
    {"model", "Model connectivity check failed"},
    {"configuration", "Client configuration operation failed"},
    {"update", "Client update operation failed"},
    {"runtime", "Client runtime operation failed"},
    {"app", "Client lifecycle operation failed"},
}};

template <class List>
bool contains(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// For example, "TypeError" gives "TypeError: Operation failed".
std::string script_error_text(std::string_view name) { return std::string(name) + ": Operation failed"; }

// The page's message is only compared with the fixed texts, never stored.
std::string failure_text(std::string_view stage, std::string_view operation,
                         const std::optional<std::string>& page_message) {
  // Script errors keep their kind only when the page sent exactly one of the fixed texts.
  // "RangeError: Operation failed" is returned as is, while "RangeError: x is undefined" or no
  // message at all gives "Error: Operation failed".
  if (operation == "ui.error" || operation == "ui.unhandled_rejection") {
    for (auto name : kScriptErrorNames) {
      if (page_message == script_error_text(name)) return script_error_text(name);
    }
    return script_error_text(kScriptErrorNames.front());
  }
  // Other operations ignore the page's message and get the text of their stage, e.g. "Model
  // connectivity check failed" for test_connection. The stage always comes from kOperations, so
  // the search finds an entry.
  const auto found = std::find_if(kFailureTexts.begin(), kFailureTexts.end(),
                                  [stage](const auto& entry) { return entry.first == stage; });
  return std::string(found->second);
}

// Any read or validation failure returns as the command's error before anything is queued. On
// success the page gets null, while delivery goes on in the spawned task.
commands::Answer record_client_event(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(ClientEventInput input,
                        call.args.record<ClientEventInput>("event", read_client_event_input));
  TAVO_ASSIGN_OR_RETURN(TelemetryEvent event, client_event(std::move(input)));
  enqueue_and_flush(std::move(event), call.runtime);
  return json::Ordered(nullptr);
}

}  // namespace

// deny_unknown_fields refuses any key outside the seven, so a misspelt optional key is an error
// rather than a silently missing value. Absent optional keys stay empty.
Result<ClientEventInput> read_client_event_input(const json::Value& document) {
  const std::initializer_list<std::string_view> kFields = {
      "stage", "outcome", "operation", "errorCode", "errorMessage", "elapsedMs", "fatal"};
  TAVO_ASSIGN_OR_RETURN(const json::Value object, json::record_object(document, kFields, "struct ClientEventInput"));
  TAVO_RETURN_IF_ERROR(json::deny_unknown_fields(object, kFields));
  ClientEventInput input;
  TAVO_ASSIGN_OR_RETURN(input.stage, json::required_field(object, "stage", json::read_string));
  TAVO_ASSIGN_OR_RETURN(input.outcome, json::required_field(object, "outcome", json::read_string));
  TAVO_ASSIGN_OR_RETURN(input.operation, json::required_field(object, "operation", json::read_string));
  TAVO_ASSIGN_OR_RETURN(input.error_code, json::optional_field(object, "errorCode", json::read_string));
  TAVO_ASSIGN_OR_RETURN(input.error_message, json::optional_field(object, "errorMessage", json::read_string));
  TAVO_ASSIGN_OR_RETURN(input.elapsed_ms, json::optional_field(object, "elapsedMs", json::read_u64));
  TAVO_ASSIGN_OR_RETURN(input.fatal, json::optional_field(object, "fatal", json::read_bool));
  return input;
}

Result<TelemetryEvent> client_event(ClientEventInput input) {
  // Lookup is by operation name only, and stage and outcome are checked after it. An unknown name
  // gets the unsupported-operation text; a known name with a wrong stage or outcome gets the
  // invalid-event text.
  const auto allowed = std::find_if(kOperations.begin(), kOperations.end(),
                                    [&](const AllowedOperation& entry) { return entry.operation == input.operation; });
  if (allowed == kOperations.end()) return fail(kUnsupportedOperationText);
  if (input.stage != allowed->stage || !contains(kOutcomes, input.outcome)) return fail(kInvalidHealthEventText);

  std::optional<std::string> error_code;
  // An absent code stays absent; an unlisted one such as "disk_full" becomes "operation_failed".
  if (input.error_code) error_code = contains(kErrorCodes, *input.error_code) ? *input.error_code : "operation_failed";
  // The stage string is taken from the table entry rather than from the page, though the check
  // above made them equal.
  TelemetryEvent event = new_event(allowed->stage, input.outcome, std::move(error_code), std::nullopt);
  if (input.outcome == "failed") {
    // Only failed events carry a message, and it is one of the fixed texts, never the page's own.
    event.error_message = failure_text(allowed->stage, allowed->operation, input.error_message);
  }
  event.operation = std::string(allowed->operation);
  // For example, 90,000,000 ms is stored as 86,400,000, one day.
  if (input.elapsed_ms) event.elapsed_ms = std::min(*input.elapsed_ms, kMaxElapsedMs);
  // Only the panic hook records fatal events.
  if (input.fatal) event.fatal = false;
  // A fatal flag from the page, true or false, is stored as false, while a missing one stays
  // absent. sanitize then redacts and cuts the text fields as for any other event.
  return sanitize(std::move(event));
}

void register_telemetry_commands(commands::CommandTable& table) {
  table.add({"record_client_event", commands::RunsOn::Pool, record_client_event});
}

}  // namespace tavo::telemetry
