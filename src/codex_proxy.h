#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "platform/result.h"

// The proxy that Codex and our own Codex sign-in share, kept in ~/.codex/.env.
namespace tavo {

// The first non-empty value of HTTPS_PROXY, then ALL_PROXY, then HTTP_PROXY (keys in
// any letter case) in an .env text.
std::optional<std::string> proxy_from_env_text(std::string_view text);

// The proxy in ~/.codex/.env, or none.
Result<std::optional<std::string>> get_codex_proxy();

// Removes every proxy line and, with a proxy, writes one HTTPS_PROXY line.
Status set_codex_proxy(const std::optional<std::string>& proxy);

void register_codex_proxy_commands(app::CommandTable& table);

}  // namespace tavo
