/*
 * Works out the telemetry folder's path from the home directory and reads the context's clock as
 * whole seconds since 1970.
 */
#include "telemetry/folder.h"

#include <chrono>

#include "context.h"
#include "platform/folders.h"

namespace tavo::telemetry {

IoResult<std::filesystem::path> telemetry_root() {
  auto home = platform::home_only();
  if (!home) return std::unexpected(IoError::invalid_input(kStorageUnavailableText));
  return *home / "Library" / "Application Support" / "TAVO" / "Skiffwell" / "telemetry";
}

std::uint64_t now_secs() {
  const auto since_epoch = context().time().now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // The clamp matters because a clock before 1970 gives a negative count, and casting that to an
  // unsigned type would give a huge value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tavo::telemetry
