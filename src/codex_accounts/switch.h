#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codex_accounts/store.h"
#include "platform/json.h"
#include "platform/result.h"

// Pointing the Codex client's login file, ~/.codex/auth.json, at a stored account.
namespace tavo::codex_accounts::codex_switch {

struct SwitchPlan {
  codex_accounts::CodexAccount target;
  std::string new_content;
  std::optional<std::string> previous_content;  // none when there was no file
  bool already_active = false;
  bool reset_corrupt = false;  // the previous file was no JSON object
};

struct SwitchOutcome {
  std::string account_id;
  std::string email;
  bool already_active = false;
  bool backed_up = false;
  bool reset_corrupt = false;

  json::Ordered to_json() const;
};

// Codex renews its own tokens: when the current login belongs to a stored account, that
// account takes the login's tokens. Answers the id of the account so refreshed.
std::optional<std::string> capture_active(codex_accounts::CodexAccountStore& store,
                                          const std::optional<codex_accounts::CodexAuthFile>& current);

// The top-level string "forced_login_method" of config.toml.
Result<std::optional<std::string>> forced_login_method(std::string_view configuration);

// True for a value that pins the sign-in to an API key ("api", any case, blanks around).
bool forces_api_login(std::string_view method);

// config.toml's text (none when there is no file), for the switch's check of the sign-in
// method; a file that cannot be read stops the switch.
Result<std::optional<std::string>> read_configuration(const std::filesystem::path& config_path);

// `configuration`: the text config.toml has when the switch is written (none: no file).
Result<SwitchPlan> plan(const std::filesystem::path& login_path, const std::optional<std::string>& configuration,
                        const codex_accounts::CodexAccount& target, bool codex_running);

// Writes the plan (keeping auth.json.bak), reads it back and puts the previous file back
// when the read-back does not show the target.
Result<SwitchOutcome> apply(const std::filesystem::path& login_path, const SwitchPlan& plan);

// Deletes auth.json.bak, the copy a switch keeps, when it holds a sign-in or a token of
// the account: after the account is deleted, no copy of ours keeps its tokens.
Status forget_backup_of(const std::filesystem::path& login_path, const codex_accounts::CodexAccount& account);

}  // namespace tavo::codex_accounts::codex_switch
