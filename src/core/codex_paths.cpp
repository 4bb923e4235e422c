/*
 * Builds the paths of the Codex client's .env, auth.json and config.toml inside the .codex folder
 * of the user's home, and fails with the missing-home text when no home is found.
 */
#include "core/codex_paths.h"

#include "platform/folders.h"

namespace tavo {
namespace {

Result<std::filesystem::path> in_codex_folder(const char* name) {
  const auto home = platform::user_home();
  // Without a home folder there is no base to build on, so every one of the three paths fails in
  // the same way.
  if (!home) return fail(platform::kMissingHomeText);
  return *home / ".codex" / name;
}

}  // namespace

Result<std::filesystem::path> codex_env_path() { return in_codex_folder(".env"); }
Result<std::filesystem::path> codex_auth_path() { return in_codex_folder("auth.json"); }
Result<std::filesystem::path> codex_config_path() { return in_codex_folder("config.toml"); }

}  // namespace tavo
