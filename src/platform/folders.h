#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tavo::platform {

// The system's own folder under the application-data folder.
inline constexpr const char* kAppFolderName = "TAVO Rizezod";
inline constexpr const char* kMissingHomeText = "没有找到当前用户目录。";

// The value of an environment variable; an empty value counts as set.
std::optional<std::string> env_var(const char* name);

// <home> for client files and app data: USERPROFILE when set, else HOME.
std::optional<std::filesystem::path> user_home();

// user_home() when it is an absolute path: where the system deletes or installs, an
// empty or relative value must not point into the working folder.
std::optional<std::filesystem::path> absolute_user_home();

// <home> for the places that use HOME alone (telemetry, ~/Applications installs).
std::optional<std::filesystem::path> home_only();

// <home>/Library/Application Support; neither created nor checked.
Result<std::filesystem::path> local_app_data();

// <app data>/TAVO Rizezod.
Result<std::filesystem::path> app_state_dir();

}  // namespace tavo::platform
