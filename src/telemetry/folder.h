#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/io_error.h"

// Where telemetry keeps its files, and the clock reading its records carry.
namespace tavo::telemetry {

inline constexpr const char* kStorageUnavailableText = "client telemetry storage unavailable";

// Names inside the telemetry folder.
inline constexpr const char* kOutboxFile = "outbox.json";
inline constexpr const char* kFlushLockFile = "flush.lock";
inline constexpr const char* kDeviceSeedFile = "device-seed";
inline constexpr const char* kDeviceSeedLockFile = "device-seed.lock";
inline constexpr const char* kDeviceSeedTemporaryFile = "device-seed.tmp";
inline constexpr const char* kSessionsFolder = "sessions";
inline constexpr const char* kSessionsLockFile = "sessions.lock";
inline constexpr const char* kPanicEventFile = "panic-event.json";

// <HOME>/Library/Application Support/TAVO/Skiffwell/telemetry, from HOME alone; nothing
// is created. Fails only without HOME.
IoResult<std::filesystem::path> telemetry_root();

// Whole seconds since 1970 by the context's clock; 0 when it reads earlier.
std::uint64_t now_secs();

}  // namespace tavo::telemetry
