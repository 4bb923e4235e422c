#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::platform {

// The standard reason phrase of an HTTP status ("Forbidden" for 403), none for a number
// without one.
std::optional<std::string_view> reason_phrase(long status);

// "403 Forbidden"; "599 <unknown status code>" for a number without a phrase.
std::string status_text(long status);

}  // namespace tavo::platform
