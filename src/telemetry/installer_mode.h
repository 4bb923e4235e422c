#pragma once

#include <optional>

namespace tavo::telemetry {

inline constexpr const char* kReportInstallerEventFlag = "--report-installer-event";

// The window-less mode in which an installer records how an installation went. None
// when the command line asks for the window; else the process's exit status: 0 when the
// report was stored, 1 when it failed, 2 for a malformed command line. Prints nothing.
std::optional<int> run_installer_mode(int argc, char** argv);

}  // namespace tavo::telemetry
