#pragma once

#include <optional>
#include <string>

// What the Codex client's own login file says now; never an error.
namespace tavo::codex_accounts {

// ~/.codex/auth.json holds a ChatGPT sign-in: auth_mode "chatgpt", an access token and
// no API key.
bool codex_official_login();

// The account id of the sign-in in ~/.codex/auth.json; none on any failure.
std::optional<std::string> active_codex_account_id();

}  // namespace tavo::codex_accounts
