#include "telemetry/panic_hook.h"

#include <unistd.h>

#include <atomic>
#include <exception>

#include "commands/runtime.h"
#include "platform/file_io.h"
#include "telemetry/event.h"
#include "telemetry/folder.h"

namespace tavo::telemetry {
namespace {

std::atomic_flag writing = ATOMIC_FLAG_INIT;
std::terminate_handler previous_handler = nullptr;

void write_record() {
  auto root = telemetry_root();
  if (!root) return;
  TelemetryEvent event = new_event("runtime", "failed", kNativePanicErrorCode, std::nullopt);
  event.operation = kNativePanicOperation;
  event.error_message = "Native runtime panic";
  event.fatal = true;
  auto bytes = json::to_compact(to_json(sanitize(std::move(event))));
  if (!bytes) return;
  std::error_code ignored;
  std::filesystem::create_directories(*root, ignored);
  // Replaced whole: a later panic overwrites an earlier record.
  const auto path = *root / kPanicEventFile;
  ::unlink(path.c_str());
  (void)platform::write_new_file_synced(path, *bytes, 0666);
}

[[noreturn]] void on_terminate() {
  record_panic();
  if (previous_handler != nullptr) previous_handler();
  std::abort();
}

}  // namespace

void record_panic() noexcept {
  if (writing.test_and_set()) return;
  try {
    write_record();
  } catch (...) {
    // The record is best effort; the fault that brought us here is what gets reported.
  }
  writing.clear();
}

void install_panic_hook() {
  const std::terminate_handler previous = std::set_terminate(on_terminate);
  if (previous != on_terminate) previous_handler = previous;  // a second install must not loop
  commands::set_task_panic_hook(record_panic);
}

}  // namespace tavo::telemetry
