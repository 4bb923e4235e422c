#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codex_accounts/auth_file.h"
#include "platform/json.h"

namespace tavo::testing {

std::string base64_url(std::string_view bytes);

// An unsigned ID token whose payload holds the e-mail and, in the claim object of the
// built-in sign-in service, the account id and plan type.
std::string id_token_for(const std::string& account_id, const std::string& email,
                         const std::optional<std::string>& plan = std::nullopt);

// A complete ChatGPT login of that account; `tag` makes its access and refresh tokens
// differ from another login of the same account.
codex_accounts::CodexAuthFile login_for(const std::string& account_id, const std::string& email,
                                        const std::string& tag = "1");

// The login written as the Codex client writes ~/.codex/auth.json.
json::Value login_json(const codex_accounts::CodexAuthFile& login);
void write_login(const std::filesystem::path& home, const codex_accounts::CodexAuthFile& login);

}  // namespace tavo::testing
