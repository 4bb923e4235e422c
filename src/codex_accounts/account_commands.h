#pragma once

#include <string_view>

#include "codex_accounts/auth_file.h"
#include "codex_accounts/store.h"
#include "codex_accounts/switch.h"
#include "commands/command_table.h"
#include "platform/json.h"
#include "platform/result.h"

// The stored Codex accounts as the page sees them: list, import, delete, switch.
namespace tavo::codex_accounts {

struct CodexAccountImport {
  codex_accounts::CodexAccountSummary account;
  bool added = false;
  bool active = false;

  json::Ordered to_json() const;
};

struct CodexAccountActivated {
  codex_switch::SwitchOutcome switch_outcome;
  std::vector<codex_accounts::CodexAccountSummary> accounts;
  std::optional<std::string> captured_account_id;

  json::Ordered to_json() const;
};

json::Ordered to_json(const std::vector<codex_accounts::CodexAccountSummary>& summaries);

// Puts a login into the store (replacing the account with the same id in its place).
Result<CodexAccountImport> store_codex_account(const codex_accounts::CodexAuthFile& login);

// Switches ~/.codex/auth.json to the stored account, after taking the current login's
// newer tokens into the store.
Result<CodexAccountActivated> activate_codex_account(std::string_view account_id);

// list_codex_accounts, import_codex_account, delete_codex_account, activate_codex_account.
void register_codex_account_commands(commands::CommandTable& table);

}  // namespace tavo::codex_accounts
