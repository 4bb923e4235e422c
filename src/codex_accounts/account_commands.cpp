/*
 * Implements the four Codex account commands over the account store file and Codex's own
 * auth.json, all registered to run on Main. Each read-modify-write of the store holds lock_store
 * across its load and save. A switch also holds the client change lock and is split in two:
 * prepare_activation makes every check and builds a plan without writing, and
 * PreparedActivation::commit writes auth.json and then the store. Which account is active is read
 * from auth.json through active_codex_account_id each time it is reported.
 */
#include "codex_accounts/account_commands.h"

#include "clients/processes.h"
#include "codex_accounts/login.h"
#include "core/codex_paths.h"
#include "platform/text.h"

namespace tavo::codex_accounts {
namespace {

// Only reads, so no store lock is taken. The active id lets each summary say whether it is the
// current sign-in.
Result<std::vector<codex_accounts::CodexAccountSummary>> list_codex_accounts() {
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_accounts::codex_accounts_path());
  TAVO_ASSIGN_OR_RETURN(const auto store, codex_accounts::load(path));
  return store.summaries(active_codex_account_id());
}

// A missing auth.json, or one whose tokens are all empty, reads as none and fails with the
// sign-in-first message. A malformed file fails with the reader's error.
Result<CodexAccountImport> import_codex_account() {
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_auth_path());
  TAVO_ASSIGN_OR_RETURN(const auto login, codex_accounts::read_auth_file(path));
  if (!login) return fail("本机还没有 Codex 登录态，请先在官方 Codex 里登录一次再导入。");
  return store_codex_account(*login);
}

struct CodexAccountDeleted {
  bool removed = false;
  bool was_active = false;
  json::Ordered to_json() const { return {{"removed", removed}, {"wasActive", was_active}}; }
};

Result<CodexAccountDeleted> delete_codex_account(std::string_view argument) {
  // The id is trimmed, so " abc " deletes "abc". A blank id fails before the lock is taken.
  const std::string id(text::trim(argument));
  if (id.empty()) return fail("没有指定要删除的账号。");
  const auto lock = codex_accounts::lock_store();
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_accounts::codex_accounts_path());
  TAVO_ASSIGN_OR_RETURN(auto store, codex_accounts::load(path));
  // The active id is read before removal, so wasActive tells whether the deleted account was the
  // one auth.json is signed in as.
  const auto active = active_codex_account_id();
  const auto removed = store.remove(id);
  // When remove finds nothing, the answer is removed false and wasActive false, and nothing is
  // written, so deleting twice is not an error.
  if (removed.empty()) return CodexAccountDeleted{};
  TAVO_RETURN_IF_ERROR(codex_accounts::save_after_removal(path, store));
  // Codex's own login file stays as it is; only the copy a switch kept is ours to clear.
  TAVO_ASSIGN_OR_RETURN(const auto login_path, codex_auth_path());
  // Backups are forgotten only after the store is saved. A failure here returns an error, and the
  // store is already written without the account.
  for (const auto& account : removed) TAVO_RETURN_IF_ERROR(codex_switch::forget_backup_of(login_path, account));
  return CodexAccountDeleted{true, active == id};
}

}  // namespace

json::Ordered CodexAccountImport::to_json() const {
  return {{"account", account.to_json()}, {"added", added}, {"active", active}};
}

json::Ordered CodexAccountActivated::to_json() const {
  // capturedAccountId is added only when capture_active took an account from the current login.
  // Otherwise the key is absent.
  json::Ordered object = {{"switch", switch_outcome.to_json()}, {"accounts", codex_accounts::to_json(accounts)}};
  if (captured_account_id) object["capturedAccountId"] = *captured_account_id;
  return object;
}

// Always answers an array, which is empty when there are no summaries.
json::Ordered to_json(const std::vector<codex_accounts::CodexAccountSummary>& summaries) {
  json::Ordered rows = json::Ordered::array();
  for (const auto& summary : summaries) rows.push_back(summary.to_json());
  return rows;
}

// The identity comes from the login before the lock is taken, so a login whose token names no
// account fails without touching the store.
Result<CodexAccountImport> store_codex_account(const codex_accounts::CodexAuthFile& login) {
  TAVO_ASSIGN_OR_RETURN(auto account, codex_accounts::account_from_auth(login));
  const std::string id = account.identity.account_id;
  const auto lock = codex_accounts::lock_store();
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_accounts::codex_accounts_path());
  TAVO_ASSIGN_OR_RETURN(auto store, codex_accounts::load(path));
  // upsert answers true for a new id and false when it replaced the stored account with the same
  // id.
  const bool added = store.upsert(std::move(account));
  TAVO_RETURN_IF_ERROR(codex_accounts::save(path, store));
  // Read after saving, from auth.json. Importing a login that is not the current one therefore
  // reports active as false.
  const bool active = active_codex_account_id() == id;
  const auto* stored = store.find(id);
  if (stored == nullptr) return fail("账号写进账号库后却读不回来，请重试。");
  return CodexAccountImport{stored->summarize(active), added, active};
}

// The unnamed lock parameter only requires the caller to hold the client change lock. The store
// lock is moved into prepared, so it stays held in a returned PreparedActivation and is released
// when an early failure destroys prepared.
Result<PreparedActivation> prepare_activation(std::string_view argument, const std::optional<std::string>& configuration,
                                              const core::ClientChangeLock&) {
  const std::string id(text::trim(argument));
  if (id.empty()) return fail("没有指定要切换的账号。");
  PreparedActivation prepared;
  TAVO_ASSIGN_OR_RETURN(prepared.login_path_, codex_auth_path());
  prepared.store_lock_ = codex_accounts::lock_store();
  TAVO_ASSIGN_OR_RETURN(prepared.store_path_, codex_accounts::codex_accounts_path());
  TAVO_ASSIGN_OR_RETURN(prepared.store_, codex_accounts::load(prepared.store_path_));
  TAVO_ASSIGN_OR_RETURN(const auto current, codex_accounts::read_auth_file(prepared.login_path_));
  // The capture changes only the in-memory store before the target is looked up. It reaches disk
  // only through commit's save.
  prepared.captured_account_id_ = codex_switch::capture_active(prepared.store_, current);
  const auto* found = prepared.store_.find(id);
  if (found == nullptr) return fail("账号库里没有这个账号（" + id + "），请先刷新列表。");
  // Whether Codex runs is sampled once, here, and given to plan, which can refuse the switch on
  // it.
  const bool running = clients::any_process_running(clients::client_process_names(ClientKind::Codex));
  TAVO_ASSIGN_OR_RETURN(prepared.plan_, codex_switch::plan(prepared.login_path_, configuration, *found, running));
  return prepared;
}

Result<CodexAccountActivated> PreparedActivation::commit() && {
  // Moving the lock into a local keeps it held across both writes and releases it on return, even
  // when a write fails. auth.json is written before the store.
  const auto held_until_written = std::move(store_lock_);
  TAVO_ASSIGN_OR_RETURN(auto outcome, codex_switch::apply(login_path_, plan_));
  TAVO_RETURN_IF_ERROR(codex_accounts::save(store_path_, store_));
  // The summaries read the active id from the auth.json just written, so they mark the new
  // account.
  return CodexAccountActivated{std::move(outcome), store_.summaries(active_codex_account_id()), captured_account_id_};
}

Result<CodexAccountActivated> activate_codex_account(std::string_view account_id) {
  // The lock is held for the whole prepare and commit, including the read of config.toml that the
  // plan is checked against.
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  TAVO_ASSIGN_OR_RETURN(const auto config_path, codex_config_path());
  TAVO_ASSIGN_OR_RETURN(const auto configuration, codex_switch::read_configuration(config_path));
  TAVO_ASSIGN_OR_RETURN(auto prepared, prepare_activation(account_id, configuration, lock));
  return std::move(prepared).commit();
}

void register_codex_account_commands(commands::CommandTable& table) {
  table.add({"list_codex_accounts", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto summaries, list_codex_accounts());
               return to_json(summaries);
             }});
  table.add({"import_codex_account", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto imported, import_codex_account());
               return imported.to_json();
             }});
  table.add({"delete_codex_account", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto id, call.args.text("accountId"));
               TAVO_ASSIGN_OR_RETURN(const auto deleted, delete_codex_account(id));
               return deleted.to_json();
             }});
  table.add({"activate_codex_account", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto id, call.args.text("accountId"));
               TAVO_ASSIGN_OR_RETURN(const auto activated, activate_codex_account(id));
               return activated.to_json();
             }});
}

}  // namespace tavo::codex_accounts
