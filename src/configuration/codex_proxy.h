#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "platform/result.h"

// The proxy that Codex and our own Codex sign-in share, kept in ~/.codex/.env.
namespace tavo::configuration {

// One "KEY=value" line of an .env text: key and value trimmed, quotes around the value
// removed (the value may be empty).
struct EnvSetting {
  std::string_view key;
  std::string_view value;
};
// The setting lines in file order; blank, commented and "="-less lines are skipped.
std::vector<EnvSetting> env_settings(std::string_view text);

// The first non-empty value of HTTPS_PROXY, then ALL_PROXY, then HTTP_PROXY (keys in
// any letter case) in an .env text.
std::optional<std::string> proxy_from_env_text(std::string_view text);

// The proxy in ~/.codex/.env, or none.
Result<std::optional<std::string>> get_codex_proxy();

// Removes every proxy line and, with a proxy, writes one HTTPS_PROXY line.
Status set_codex_proxy(const std::optional<std::string>& proxy);

void register_codex_proxy_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
