/*
 * Works out home and application-data folders from environment variables alone, without creating
 * or checking anything on disk.
 */
#include "platform/folders.h"

#include <cstdlib>

namespace tavo::platform {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_home() {
  // USERPROFILE wins over HOME, and a variable that is set but empty gives an empty path rather
  // than being skipped.
  if (auto profile = env_var("USERPROFILE")) return std::filesystem::path(*profile);
  if (auto home = env_var("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> absolute_user_home() {
  auto home = user_home();
  // An empty or relative value such as "home" gives none.
  if (!home || !home->is_absolute()) return std::nullopt;
  return home;
}

std::optional<std::filesystem::path> home_only() {
  if (auto home = env_var("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

Result<std::filesystem::path> local_app_data() {
  auto home = user_home();
  if (!home) return fail(kMissingHomeText);
  // With HOME=/Users/a and no USERPROFILE, this gives /Users/a/Library/Application Support.
  return *home / "Library" / "Application Support";
}

Result<std::filesystem::path> app_state_dir() {
  auto base = local_app_data();
  // Passes on local_app_data's failure text unchanged.
  if (!base) return fail(base.error());
  return *base / kAppFolderName;
}

}  // namespace tavo::platform
