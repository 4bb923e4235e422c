/*
 * Answers the two Codex localization commands on a platform where they are unsupported. The check
 * returns a fixed all-false status. The apply records a started event, then a failed completion,
 * in telemetry before failing. The elapsed time in the failed event is measured on the context's
 * steady clock from the call's start.
 */
#include "clients/codex_localization.h"

#include <chrono>

#include "context.h"
#include "telemetry/event.h"
#include "telemetry/flush.h"
#include "telemetry/localization_diagnostic.h"

namespace tavo::clients::codex_localization {
namespace {

constexpr std::string_view kStage = "localization";

// Milliseconds since start on the context's steady clock, truncated toward zero.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = context().time().steady_now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Both arguments are read first, so a missing one fails before any telemetry is sent. The action
// only picks the telemetry operation name.
commands::Answer apply_codex_localization(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const std::string action, call.args.text("action"));
  TAVO_ASSIGN_OR_RETURN(auto progress, call.args.channel("onProgress"));
  const auto start = context().time().steady_now();
  const std::string operation(operation_for(action));

  auto started = telemetry::new_event(kStage, "started", std::nullopt, std::nullopt);
  started.operation = operation;
  telemetry::enqueue_and_flush(std::move(started), call.runtime);
  // Nothing is ever reported on this platform.
  progress.reset();

  // The same text goes raw into telemetry with cause operation_failed, and to the user through
  // display_error.
  const std::string error(kUnsupportedApplyText);
  telemetry::enqueue_and_flush(
      telemetry::completed_event(kStage, operation, error, elapsed_ms_since(start), "operation_failed", std::nullopt),
      call.runtime);
  return fail(telemetry::localization_diagnostic::display_error(error));
}

}  // namespace

json::Ordered unsupported_status() {
  return json::Ordered{{"supported", false},      {"toolReady", false},
                       {"localized", false},      {"runtimeVerified", false},
                       {"readyToInstall", false}, {"codexPath", nullptr},
                       {"toolVersion", kToolVersion}, {"detail", kUnsupportedStatusText}};
}

std::string_view operation_for(std::string_view action) {
  return action == "restore" ? "codex.localization.restore" : "codex.localization.install";
}

void register_codex_localization_commands(commands::CommandTable& table) {
  table.add({"check_codex_localization", commands::RunsOn::Pool,
             [](commands::Invocation&) -> commands::Answer { return unsupported_status(); }});
  table.add({"apply_codex_localization", commands::RunsOn::Pool, apply_codex_localization});
}

}  // namespace tavo::clients::codex_localization
