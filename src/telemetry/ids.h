#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"

// The identifiers telemetry records carry: event ids, the process session id and the
// persistent device id with its seed file.
namespace tavo::telemetry {

// 32 lower-case hexadecimal digits, different for every call: random bytes, the time,
// the process id and a process-wide counter, hashed.
std::string random_id();

// One random_id made the first time any thread asks, then kept for the process's life.
const std::string& session_id();

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string device_id(std::string_view text);

// The device id of the seed in `root` (made when missing, unreadable or shorter than 32
// bytes), under device-seed.lock so that processes starting together agree on one seed.
IoResult<std::string> persistent_device_id(const std::filesystem::path& root);

}  // namespace tavo::telemetry
