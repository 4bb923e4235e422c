/*
 * Wraps one install call between two telemetry events, each queued and flushed at once, and
 * measures the steady-clock time between them.
 */
#include "clients/install_telemetry.h"

#include <chrono>

#include "context.h"
#include "telemetry/event.h"
#include "telemetry/flush.h"

namespace tavo::clients::install_telemetry {

Status run_recorded(commands::Runtime& runtime, std::string_view operation, std::string_view install_method,
                    const std::function<Status()>& install, std::string (*error_code)(std::string_view error)) {
  constexpr std::string_view kStage = "install";
  // A steady clock keeps wall-clock changes during a long install from skewing the elapsed time.
  const auto start = context().time().steady_now();
  auto started = telemetry::new_event(kStage, "started", std::nullopt, std::nullopt);
  started.operation = std::string(operation);
  telemetry::enqueue_and_flush(std::move(started), runtime);

  Status result = install();

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(context().time().steady_now() - start);
  // Whole milliseconds, truncated toward zero.
  const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());
  if (result) {
    telemetry::enqueue_and_flush(telemetry::completed_event(kStage, operation, std::nullopt, elapsed_ms, std::nullopt,
                                                            std::string(install_method)),
                                 runtime);
  } else {
    // On failure the install method is left out, and error_code maps the error text to its cause
    // code.
    telemetry::enqueue_and_flush(telemetry::completed_event(kStage, operation, result.error(), elapsed_ms,
                                                            error_code(result.error()), std::nullopt),
                                 runtime);
  }
  // The install's own Status is returned unchanged, whatever the telemetry calls did.
  return result;
}

}  // namespace tavo::clients::install_telemetry
