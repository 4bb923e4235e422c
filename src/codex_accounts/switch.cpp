/*
 * Switches the Codex login file to a stored account in two steps. plan checks that Codex is not
 * running, that the target's three tokens are present and that config.toml does not pin an API-key
 * login. It then builds the new file text from whatever JSON object the current file holds. apply
 * writes that text atomically as a private file and reads it back. If the read-back does not show
 * the target, apply restores the previous bytes or removes the file. capture_active folds the
 * current login's tokens into the store, and forget_backup_of deletes the backup copy of a removed
 * account.
 */
#include "codex_accounts/switch.h"

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/toml.h"

namespace tavo::codex_accounts::codex_switch {
namespace {

using codex_accounts::CodexAccount;
using codex_accounts::CodexAuthFile;

// Every write and restore uses these options, so the login file, which holds tokens, is written as
// a private file.
constexpr atomic_file::WriteOptions kPrivate{.private_file = true};
// Written as last_refresh when the target account has none recorded, so the field is always a
// string.
constexpr const char* kNeverRefreshed = "1970-01-01T00:00:00Z";

// Whitespace-only counts as absent, so a token of " " fails the completeness check in plan just as
// an empty one does.
bool blank(std::string_view token) { return text::trim(token).empty(); }

// True only when the bytes parse as an auth file and the derived identity names account_id.
// Unparseable or identity-less content answers false rather than an error.
bool holds_account(std::string_view bytes, std::string_view account_id) {
  auto file = codex_accounts::parse_auth_file(bytes);
  if (!file) return false;
  auto identity = codex_accounts::identity_from_auth(*file);
  return identity && identity->account_id == account_id;
}

// Plain substring search of the raw bytes, so it also matches a backup that no longer parses.
// Blank tokens are skipped because an empty string would be found in any text.
bool holds_a_token_of(std::string_view bytes, const CodexAccount& account) {
  const auto& tokens = account.tokens;
  for (const std::string* token : {&tokens.access_token, &tokens.id_token, &tokens.refresh_token}) {
    if (!blank(*token) && bytes.find(*token) != std::string_view::npos) return true;
  }
  return false;
}

// Every other member of the existing object survives; only the login fields are overwritten. Any
// API key in the file is replaced by null. auth_mode falls back to "chatgpt", and the text ends
// with a newline.
Result<std::string> login_content(json::Value object, const CodexAccount& target) {
  const auto& tokens = target.tokens;
  object["OPENAI_API_KEY"] = nullptr;
  object["auth_mode"] = target.auth_mode.value_or("chatgpt");
  object["last_refresh"] = target.last_refresh.value_or(kNeverRefreshed);
  object["tokens"] = json::Value{{"access_token", tokens.access_token},
                                 {"account_id", tokens.account_id},
                                 {"id_token", tokens.id_token},
                                 {"refresh_token", tokens.refresh_token}};
  auto pretty = json::to_pretty(object);
  if (!pretty) return fail("组装 Codex 登录态失败：" + pretty.error());
  return *pretty + "\n";
}

constexpr const char* kConfigurationUnreadable = "读取 Codex 配置失败，没法确认登录方式，已停下不做改动：";

// A missing config.toml pins nothing. Invalid UTF-8 stops the switch with the unreadable-file
// text, and a TOML parse error is passed on as-is, so an uncertain configuration never lets the
// switch go ahead.
Status refuse_pinned_api_login(const std::optional<std::string>& configuration) {
  if (!configuration) return {};
  if (!text::is_valid_utf8(*configuration)) {
    return fail(std::string(kConfigurationUnreadable) + "stream did not contain valid UTF-8");
  }
  TAVO_ASSIGN_OR_RETURN(const auto method, forced_login_method(*configuration));
  if (method && forces_api_login(*method)) {
    return fail("Codex 配置里把登录方式钉成了 API Key（forced_login_method = \"" + *method +
                "\"），切账号不会生效。请先在 config.toml 里去掉这一行，或在 Codex 里改用 ChatGPT 登录。");
  }
  return {};
}

// The file must parse, carry the target's access and refresh tokens and derive the target's
// account id. Any mismatch becomes an error that apply answers with a restore.
Status verify_written(const std::filesystem::path& login_path, const CodexAccount& target) {
  auto bytes = platform::read_file(login_path);
  if (!bytes) return fail("写入后回读登录态失败：" + bytes.error().message);
  auto file = codex_accounts::parse_auth_file(*bytes);
  if (!file) return fail("写入后的登录态无法解析：" + file.error());
  if (file->tokens.access_token != target.tokens.access_token ||
      file->tokens.refresh_token != target.tokens.refresh_token) {
    return fail("写入后的令牌和要切换的账号对不上。");
  }
  auto identity = codex_accounts::identity_from_auth(*file);
  if (!identity) return fail("写入后的登录态读不出账号：" + identity.error());
  if (identity->account_id != target.identity.account_id) return fail("写入后的登录态属于另一个账号。");
  return {};
}

}  // namespace

// json::Ordered keeps the members in exactly this order in the output.
json::Ordered SwitchOutcome::to_json() const {
  return {{"accountId", account_id},
          {"email", email},
          {"alreadyActive", already_active},
          {"backedUp", backed_up},
          {"resetCorrupt", reset_corrupt}};
}

// Only a login whose account id is already in the store is captured, so an unknown account signed
// in through Codex is never added. The upsert replaces the stored account with one built from the
// current file. Answers none when there is no file, no identity, no stored match or no buildable
// account.
std::optional<std::string> capture_active(codex_accounts::CodexAccountStore& store,
                                          const std::optional<CodexAuthFile>& current) {
  if (!current) return std::nullopt;
  auto identity = codex_accounts::identity_from_auth(*current);
  if (!identity || store.find(identity->account_id) == nullptr) return std::nullopt;
  auto account = codex_accounts::account_from_auth(*current);
  if (!account) return std::nullopt;
  std::string id = account->identity.account_id;
  store.upsert(std::move(*account));
  return id;
}

// Only a top-level string counts: a missing key and a key of another type both answer none, while
// TOML that fails to parse is an error.
Result<std::optional<std::string>> forced_login_method(std::string_view configuration) {
  auto table = platform::parse_toml(configuration);
  if (!table) return fail("Codex config.toml 解析失败：" + table.error());
  if (const auto* method = table->get_as<std::string>("forced_login_method")) {
    return std::optional<std::string>(method->get());
  }
  return std::optional<std::string>{};
}

// Example: " API " trims to "API", lowercases to "api" and answers true; "apikey" answers false.
bool forces_api_login(std::string_view method) { return text::ascii_lower(text::trim(method)) == "api"; }

// A missing file answers none. Any other read failure is an error, since the sign-in method then
// cannot be checked.
Result<std::optional<std::string>> read_configuration(const std::filesystem::path& config_path) {
  auto bytes = platform::read_file(config_path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().not_found()) return std::optional<std::string>{};
  return fail(kConfigurationUnreadable + bytes.error().message);
}

Result<SwitchPlan> plan(const std::filesystem::path& login_path, const std::optional<std::string>& configuration,
                        const CodexAccount& target, bool codex_running) {
  // Refused before any file is read, because a running Codex writes its in-memory login back over
  // whatever is written here.
  if (codex_running) {
    return fail("Codex 正在运行。它会在退出时把自己内存里的登录态写回 auth.json，现在改会被覆盖。请先完全退出 Codex（含托盘）再切换账号。");
  }
  const auto& tokens = target.tokens;
  if (blank(tokens.access_token) || blank(tokens.id_token) || blank(tokens.refresh_token)) {
    return fail("账号 " + target.identity.email + " 的令牌不完整，切过去也登不上。请先重新登录或重新导入这个账号。");
  }
  // Runs after the token check, so an incomplete account is reported before a pinned login method.
  TAVO_RETURN_IF_ERROR(refuse_pinned_api_login(configuration));

  SwitchPlan plan{target};
  // With no login file, the new file starts from an empty object and holds only the login fields.
  json::Value start = json::Value::object();
  auto bytes = platform::read_file(login_path);
  // Only not-found is tolerated; any other read error stops the plan before anything is written.
  if (!bytes && !bytes.error().not_found()) return fail("读取 Codex 登录态失败：" + bytes.error().message);
  if (bytes) {
    // When set, apply skips the write entirely.
    plan.already_active = holds_account(*bytes, target.identity.account_id);
    auto parsed = json::parse_strict(*bytes);
    // Unparseable bytes or non-object JSON (an array, a string) are discarded and reset_corrupt is
    // reported. Their bytes are still kept as previous_content for a restore.
    if (parsed && parsed->is_object()) {
      start = std::move(*parsed);
    } else {
      plan.reset_corrupt = true;
    }
    plan.previous_content = std::move(*bytes);
  }
  TAVO_ASSIGN_OR_RETURN(plan.new_content, login_content(std::move(start), target));
  return plan;
}

Result<SwitchOutcome> apply(const std::filesystem::path& login_path, const SwitchPlan& plan) {
  SwitchOutcome outcome{plan.target.identity.account_id, plan.target.identity.email, plan.already_active, false,
                        plan.reset_corrupt};
  // An already active target leaves the file untouched, so backed_up stays false even when a file
  // exists.
  if (plan.already_active) return outcome;
  outcome.backed_up = plan.previous_content.has_value();
  auto written = atomic_file::write(login_path, plan.new_content, kPrivate);
  if (!written) return fail("写入 Codex 登录态失败：" + written.error().message);

  auto verified = verify_written(login_path, plan.target);
  if (verified) return outcome;
  // The restore results are discarded; the verification error is reported in either case. With no
  // previous file, the written one is removed, returning to the no-file state.
  if (plan.previous_content) {
    (void)atomic_file::replace_bytes(login_path, *plan.previous_content, kPrivate);
  } else {
    (void)atomic_file::remove(login_path);
  }
  return fail(verified.error() + "已把原来的登录态还原回去了。");
}

// A missing or unreadable backup means there is nothing to forget. The backup is removed if it
// signs in as the account or contains any of its tokens, so a corrupt backup that still holds a
// token is deleted too.
Status forget_backup_of(const std::filesystem::path& login_path, const CodexAccount& account) {
  const auto backup = atomic_file::backup_path(login_path);
  auto bytes = platform::read_file(backup);
  if (!bytes) return {};
  if (!holds_account(*bytes, account.identity.account_id) && !holds_a_token_of(*bytes, account)) return {};
  auto removed = atomic_file::remove(backup);
  if (!removed) return fail("删除 Codex 登录态备份失败：" + removed.error().message);
  return {};
}

}  // namespace tavo::codex_accounts::codex_switch
