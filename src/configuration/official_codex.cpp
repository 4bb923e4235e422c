/*
 * Switches Codex back to its own sign-in, all under the client change lock. It inspects the
 * configuration and plans an official rewrite only when that configuration is managed, names the
 * relay provider or pins API-key login. It then prepares an optional account switch, writes the
 * plan, commits the switch, removes the session key and reports the resulting login state. Because
 * the switch is prepared before the write, a refused account leaves the file untouched.
 */
#include "configuration/official_codex.h"

#include "codex_accounts/account_commands.h"
#include "codex_accounts/auth_file.h"
#include "codex_accounts/identity.h"
#include "codex_accounts/login.h"
#include "codex_accounts/switch.h"
#include "configuration/session_key.h"
#include "core/change_lock.h"
#include "core/client_paths.h"
#include "core/codex.h"
#include "core/codex_paths.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace tavo::configuration {
namespace {

// A configuration that cannot be read, or is no TOML, pins nothing here: the inspection
// has already refused what the plan could not handle.
bool forces_api_login(const Result<std::optional<std::string>>& configuration) {
  // Both a read error and an absent configuration answer false.
  if (!configuration || !*configuration) return false;
  auto method = codex_accounts::codex_switch::forced_login_method(**configuration);
  // Both the lookup and the value it holds must be present, and that value must name the API-key
  // sign-in.
  return method && *method && codex_accounts::codex_switch::forces_api_login(**method);
}

json::Ordered optional_text(const std::optional<std::string>& value) {
  return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

}  // namespace

json::Ordered OfficialCodexConfig::to_json() const {
  // Absent optionals become JSON null, so the page always receives all six members.
  return {{"configPath", text::display_path(config_path)},
          {"backupPath", backup_path ? json::Ordered(text::display_path(*backup_path)) : json::Ordered(nullptr)},
          {"accountId", optional_text(account_id)},
          {"email", optional_text(email)},
          {"removedManaged", removed_managed},
          {"chatgptLogin", chatgpt_login}};
}

Result<OfficialCodexConfig> apply_official_codex_config(const std::optional<std::string>& requested_account) {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  TAVO_ASSIGN_OR_RETURN(const ClientPaths codex_paths, paths(ClientKind::Codex));
  const CodexAdapter adapter(codex_paths);
  const auto inspection = adapter.inspect();
  if (!inspection) return fail("读取 Codex 配置失败：" + inspection.error().display());

  OfficialCodexConfig answer;
  answer.removed_managed = inspection->managed;
  TAVO_ASSIGN_OR_RETURN(const auto config_path, codex_config_path());
  // Read once: its failure matters only to a switch that needs the file as it is.
  const auto current_configuration = codex_accounts::codex_switch::read_configuration(config_path);
  // Example: an unmanaged file with another provider and no forced API login needs no plan, and
  // the path that was read is reported as is.
  const bool change_needed = inspection->managed || inspection->provider == core::codex::kProviderId ||
                             forces_api_login(current_configuration);
  std::optional<core::ChangePlan> plan;
  if (change_needed) {
    auto planned = adapter.plan_official();
    if (!planned) return fail("生成官方直连配置失败：" + planned.error().display());
    plan = std::move(*planned);
  }

  // Whatever would refuse the switch (Codex running, an unknown account) refuses before
  // the configuration is touched, so a refused call changes nothing.
  std::optional<codex_accounts::PreparedActivation> activation;
  // A blank or whitespace-only account name counts as no request.
  const std::string account_id = requested_account ? std::string(text::trim(*requested_account)) : std::string();
  // When the named account is already active, no switch is prepared.
  if (!account_id.empty() && codex_accounts::active_codex_account_id() != account_id) {
    std::optional<std::string> configuration;
    if (plan) {
      configuration = plan->new_content;
    } else {
      // Without a plan, the switch sees the file as it is now. Only here does a failure of the
      // earlier read stop the call.
      TAVO_ASSIGN_OR_RETURN(configuration, current_configuration);
    }
    TAVO_ASSIGN_OR_RETURN(auto prepared, codex_accounts::prepare_activation(account_id, configuration, lock));
    activation.emplace(std::move(prepared));
  }

  if (plan) {
    const auto receipt = adapter.apply(*plan);
    if (!receipt) return fail("写入官方直连配置失败：" + receipt.error().display());
    answer.config_path = receipt->config_path;
    answer.backup_path = receipt->backup_path;
  } else {
    answer.config_path = config_path;
  }
  if (activation) {
    // The commit comes only after the rewrite succeeded, so a failed write returns before any
    // account changes.
    TAVO_ASSIGN_OR_RETURN(const auto activated, std::move(*activation).commit());
    answer.account_id = activated.switch_outcome.account_id;
    answer.email = activated.switch_outcome.email;
  }
  // Passing no value removes the session key, whether or not a plan was applied.
  TAVO_RETURN_IF_ERROR(persist_user_environment(std::nullopt));

  TAVO_ASSIGN_OR_RETURN(const auto auth_path, codex_auth_path());
  TAVO_ASSIGN_OR_RETURN(const auto login, codex_accounts::read_auth_file(auth_path));
  answer.chatgpt_login = codex_accounts::codex_official_login();
  // The e-mail from the auth file is used only when no switch supplied one.
  if (!answer.email && login) {
    if (auto identity = codex_accounts::identity_from_auth(*login)) answer.email = identity->email;
  }
  // Without a switch, the answer reports whichever account is active now, which may be none.
  if (!answer.account_id) answer.account_id = codex_accounts::active_codex_account_id();
  return answer;
}

void register_official_codex_commands(commands::CommandTable& table) {
  table.add({"apply_official_codex_config", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               // accountId is optional; when it is absent, the current account is kept.
               TAVO_ASSIGN_OR_RETURN(const auto account_id, call.args.optional_text("accountId"));
               TAVO_ASSIGN_OR_RETURN(const auto applied, apply_official_codex_config(account_id));
               return applied.to_json();
             }});
}

}  // namespace tavo::configuration
