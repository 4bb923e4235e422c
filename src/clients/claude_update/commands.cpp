/*
 * Registers two commands that run on the pool: one answers the update check as JSON, the other
 * installs or updates the client and reports on it. The install command first takes the progress
 * channel and the install lock. If either step fails, the command ends before any telemetry is
 * sent. Otherwise it flushes a "started" event, runs the install, and flushes a completed event
 * carrying the elapsed time and the error code. Only then does it answer.
 */
#include "clients/claude_update/commands.h"

#include <chrono>
#include <optional>
#include <string>

#include "clients/claude_update/install.h"
#include "clients/claude_update/version_check.h"
#include "clients/install_lock.h"
#include "context.h"
#include "telemetry/event.h"
#include "telemetry/flush.h"

namespace tavo::clients::claude_update {
namespace {

constexpr std::string_view kStage = "install";
constexpr std::string_view kOperation = "claude.install";

commands::Answer install_or_update_claude(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(auto progress, call.args.channel("onProgress"));
  // The lock lives until the command returns, so a second concurrent install fails here instead of
  // running the script twice.
  TAVO_ASSIGN_OR_RETURN(const auto lock, InstallLock::try_acquire(ClientKind::ClaudeCode));
  const auto start = context().time().steady_now();
  auto started = telemetry::new_event(kStage, "started", std::nullopt, std::nullopt);
  started.operation = std::string(kOperation);
  telemetry::enqueue_and_flush(std::move(started), call.runtime);

  const auto installed = install_claude_code(*progress);

  std::optional<std::string> error;
  std::optional<std::string> error_code;
  if (!installed) {
    error = installed.error();
    // Maps the failure text to a telemetry cause, such as "install.network", for the completed
    // event.
    error_code = diagnostic_error_code(*error);
  }
  // The time is taken after the lock and the started event. Both readings come from the context's
  // steady clock, so 1.5 seconds of work is reported as 1500.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(context().time().steady_now() - start);
  telemetry::enqueue_and_flush(telemetry::completed_event(kStage, kOperation, error,
                                                          static_cast<std::uint64_t>(elapsed.count()), error_code,
                                                          std::nullopt),
                               call.runtime);
  // The command fails with the install's own text; a successful install answers null.
  if (!installed) return fail(installed.error());
  return nullptr;
}

}  // namespace

void register_claude_update_commands(commands::CommandTable& table) {
  table.add({"check_claude_update", commands::RunsOn::Pool,
             [](commands::Invocation&) -> commands::Answer { return to_json(check()); }});
  table.add({"install_or_update_claude", commands::RunsOn::Pool, install_or_update_claude});
}

}  // namespace tavo::clients::claude_update
