#pragma once

#include <string_view>

#include "codex_accounts/account_commands.h"
#include "commands/command.h"
#include "commands/command_table.h"
#include "platform/result.h"

// Adding a Codex account by a browser sign-in, and renewing a stored account's tokens.
namespace tavo::codex_accounts {

struct CodexAccountRefreshed {
  codex_accounts::CodexAccountSummary account;
  bool rotated_refresh_token = false;

  json::Ordered to_json() const;
};

// Signs in through the browser and stores the account; the wait runs on the blocking pool.
Result<CodexAccountImport> start_codex_oauth_login(commands::Runtime& runtime, const commands::ChannelPtr& progress);

// Renews a stored account that Codex is not signed in with (Codex renews that one itself).
Result<CodexAccountRefreshed> refresh_codex_account(std::string_view account_id);

// start_codex_oauth_login, refresh_codex_account.
void register_codex_sign_in_commands(commands::CommandTable& table);

}  // namespace tavo::codex_accounts
