#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

// The outcome of an installation, reported by the installer through the executable's
// window-less mode: one "setup.install" event of the source "installer", then one
// delivery attempt.
namespace tavo::telemetry {

inline constexpr const char* kInvalidInstallerResultText = "Invalid installer result";

bool is_installer_outcome(const std::string& outcome);
bool is_installer_error_code(const std::string& error_code);
// 1 to 64 bytes of ASCII letters, digits, ".", "_", ":" and "-".
bool is_installer_session_id(const std::string& session_id);

// Fails with "Invalid installer result", the telemetry folder's error or the enqueue's
// error; a delivery that cannot run or fails still succeeds (the event stays queued).
Status report_installer_event(const std::string& outcome, const std::optional<std::string>& error_code,
                              const std::optional<std::string>& installer_session_id);

}  // namespace tavo::telemetry
