#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "platform/json.h"
#include "platform/result.h"

// Taking Codex off the relay and back to its own ChatGPT sign-in. Final: neither
// previewed nor kept for rollback.
namespace tavo::configuration {

struct OfficialCodexConfig {
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> backup_path;
  std::optional<std::string> account_id;
  std::optional<std::string> email;
  bool removed_managed = false;
  bool chatgpt_login = false;

  json::Ordered to_json() const;
};

// Rewrites config.toml when it still routes Codex through the relay (or pins the API-key
// sign-in), switches to the stored account when one is named, and removes the session key,
// under the client change lock. A switch that would be refused refuses before the rewrite.
Result<OfficialCodexConfig> apply_official_codex_config(const std::optional<std::string>& account_id);

void register_official_codex_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
