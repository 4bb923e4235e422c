#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tavo::commands {
class Runtime;
}

namespace tavo::clients::install_telemetry {

// Runs an install between its telemetry events: "started" before, then the outcome with
// the elapsed time: the install method on success, the error and its cause code
// (`error_code`) on failure. Telemetry never changes the install's result.
Status run_recorded(commands::Runtime& runtime, std::string_view operation, std::string_view install_method,
                    const std::function<Status()>& install, std::string (*error_code)(std::string_view error));

}  // namespace tavo::clients::install_telemetry
