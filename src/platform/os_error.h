#pragma once

#include <string>
#include <system_error>

namespace tavo::platform {

// The system's own description of an I/O failure, as user messages embed it:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// errno of the last failed call, described.
std::string last_os_error_text();

}  // namespace tavo::platform
