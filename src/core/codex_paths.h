#pragma once

#include <filesystem>

#include "platform/result.h"

// The Codex client's own files in ~/.codex (USERPROFILE, else HOME; an empty value
// counts and makes the paths relative). Each fails with "没有找到当前用户目录。".
namespace tavo {

Result<std::filesystem::path> codex_env_path();
Result<std::filesystem::path> codex_auth_path();
Result<std::filesystem::path> codex_config_path();

}  // namespace tavo
