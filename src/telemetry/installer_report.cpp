/*
 * Records an installer's report as a telemetry event. The outcome, error code and session id are
 * checked against fixed lists and a byte pattern. One "setup" event is queued in the outbox, and
 * then at most one delivery is attempted with a client capped at 3 seconds. The delivery first
 * takes the in-process flush guard and then a non-blocking flush.lock. If either is held
 * elsewhere, the delivery is skipped without error.
 */
#include "telemetry/installer_report.h"

#include <algorithm>
#include <chrono>

#include "context.h"
#include "platform/file_lock.h"
#include "telemetry/event.h"
#include "telemetry/flush.h"
#include "telemetry/folder.h"
#include "telemetry/outbox.h"

namespace tavo::telemetry {
namespace {

constexpr std::size_t kMaxSessionIdBytes = 64;
// This caps the whole request at 3 s; in DeliveryClient, 0 would mean no limit.
constexpr DeliveryClient kInstallerClient{.total_timeout = std::chrono::seconds(3)};

bool is_session_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

// One delivery attempt, skipped when this process or another one already flushes.
void try_one_delivery(const std::filesystem::path& root, const Outbox& outbox) {
  auto guard = FlushGuard::acquire();
  if (!guard) return;
  auto flush_lock = platform::try_file_lock(root / kFlushLockFile);
  // The lock call can fail or come back empty when another process holds flush.lock. Either way no
  // delivery runs and the event stays queued.
  if (!flush_lock || !*flush_lock) return;
  (void)flush_with(kInstallerClient, context().settings.telemetry_endpoint, outbox, root);
}

}  // namespace

bool is_installer_outcome(const std::string& outcome) {
  return outcome == "started" || outcome == "succeeded" || outcome == "failed";
}

bool is_installer_error_code(const std::string& error_code) {
  return error_code == "installation_cancelled" || error_code == "installation_failed";
}

bool is_installer_session_id(const std::string& session_id) {
  return !session_id.empty() && session_id.size() <= kMaxSessionIdBytes &&
         std::all_of(session_id.begin(), session_id.end(), is_session_id_byte);
}

Status report_installer_event(const std::string& outcome, const std::optional<std::string>& error_code,
                              const std::optional<std::string>& installer_session_id) {
  if (!is_installer_outcome(outcome) || (error_code && !is_installer_error_code(*error_code)) ||
      (installer_session_id && !is_installer_session_id(*installer_session_id))) {
    return fail(kInvalidInstallerResultText);
  }
  auto root = telemetry_root();
  if (!root) return fail(root.error().message);

  TelemetryEvent event = new_event("setup", outcome, error_code, std::nullopt);
  event.operation = "setup.install";
  event.source = event_source("installer");
  // A supplied installer session id replaces the event's own session id, which ties the event to
  // the installer's run.
  if (installer_session_id) event.session_id = *installer_session_id;
  const Outbox outbox = outbox_in(*root);
  if (auto queued = outbox.enqueue(std::move(event)); !queued) return fail(queued.error().message);

  // The delivery's result is dropped. The event is already stored, so the report succeeds whether
  // or not it was sent.
  try_one_delivery(*root, outbox);
  return {};
}

}  // namespace tavo::telemetry
