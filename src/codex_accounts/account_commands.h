#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "codex_accounts/auth_file.h"
#include "codex_accounts/store.h"
#include "codex_accounts/switch.h"
#include "commands/command_table.h"
#include "core/change_lock.h"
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

// A switch to a stored account, checked and ready to write: nothing is written yet. It
// holds the account store's lock until it is committed or dropped.
class PreparedActivation {
 public:
  // Writes auth.json and the store.
  Result<CodexAccountActivated> commit() &&;

 private:
  friend Result<PreparedActivation> prepare_activation(std::string_view, const std::optional<std::string>&,
                                                       const core::ClientChangeLock&);
  PreparedActivation() = default;

  std::unique_lock<std::mutex> store_lock_;
  std::filesystem::path store_path_;
  std::filesystem::path login_path_;
  codex_accounts::CodexAccountStore store_;
  codex_switch::SwitchPlan plan_;
  std::optional<std::string> captured_account_id_;
};

// Everything that can refuse a switch, done before anything changes: the account is
// stored, its tokens complete, Codex not running, and `configuration` (config.toml's
// text as it will be when the switch is written; none: no file) not pinned to the
// API-key sign-in. The caller holds the client change lock until it commits.
Result<PreparedActivation> prepare_activation(std::string_view account_id,
                                              const std::optional<std::string>& configuration,
                                              const core::ClientChangeLock& held);

// Switches ~/.codex/auth.json to the stored account, after taking the current login's
// newer tokens into the store; under the client change lock.
Result<CodexAccountActivated> activate_codex_account(std::string_view account_id);

// list_codex_accounts, import_codex_account, delete_codex_account, activate_codex_account.
void register_codex_account_commands(commands::CommandTable& table);

}  // namespace tavo::codex_accounts
