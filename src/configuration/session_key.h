#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// The relay key in the user's session environment, through `launchctl`: Codex reads it
// from TAVO_API_KEY, which its managed provider names.
namespace tavo::configuration {

inline constexpr std::string_view kSessionKeyName = "TAVO_API_KEY";

// The variable's value; absent when unset, blank, or the tool fails. Only a tool that
// cannot be started is an error.
Result<std::optional<std::string>> read_user_environment(std::string_view name);

// Sets TAVO_API_KEY to the value, or removes it when there is none.
Status persist_user_environment(const std::optional<std::string>& value);

}  // namespace tavo::configuration
