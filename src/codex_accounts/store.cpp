/*
 * Converts the account store to and from JSON and keeps it in one owner-only file. Reading walks
 * the document field by field and fails on the first wrong or missing required field, and writing
 * leaves absent optional fields out. load and save go through atomic_file; load turns a set-aside
 * corrupt file or a foreign schema into a failure, while a missing store reads as empty. Callers
 * load, change the copy with find, upsert or remove, and save, holding lock_store around all
 * three.
 */
#include "codex_accounts/store.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "context.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::codex_accounts {
namespace {

// An absent value is left out of the object, not written as null.
void put_optional(json::Ordered& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

json::Ordered to_json(const CodexAccountIdentity& identity) {
  json::Ordered object = {{"accountId", identity.account_id}, {"email", identity.email}};
  put_optional(object, "userId", identity.user_id);
  put_optional(object, "organizationId", identity.organization_id);
  put_optional(object, "planType", identity.plan_type);
  put_optional(object, "subscriptionUntil", identity.subscription_until);
  return object;
}

json::Ordered to_json(const CodexAccount& account) {
  json::Ordered object = {{"identity", to_json(account.identity)}, {"tokens", to_json(account.tokens)}};
  put_optional(object, "authMode", account.auth_mode);
  put_optional(object, "lastRefresh", account.last_refresh);
  object["updatedAtUnix"] = account.updated_at_unix;
  return object;
}

Result<std::optional<std::string>> optional_text(const json::Value& object, std::string_view key) {
  return json::optional_field(object, key, json::read_string);
}

Result<CodexAccountIdentity> read_identity(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct CodexAccountIdentity"));
  CodexAccountIdentity identity;
  // accountId and email are required; the other four fields may be missing.
  TAVO_ASSIGN_OR_RETURN(identity.account_id, json::required_field(value, "accountId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(identity.email, json::required_field(value, "email", json::read_string));
  TAVO_ASSIGN_OR_RETURN(identity.user_id, optional_text(value, "userId"));
  TAVO_ASSIGN_OR_RETURN(identity.organization_id, optional_text(value, "organizationId"));
  TAVO_ASSIGN_OR_RETURN(identity.plan_type, optional_text(value, "planType"));
  TAVO_ASSIGN_OR_RETURN(identity.subscription_until, optional_text(value, "subscriptionUntil"));
  return identity;
}

Result<CodexAccount> read_account(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct CodexAccount"));
  CodexAccount account;
  TAVO_ASSIGN_OR_RETURN(account.identity, json::required_field(value, "identity", read_identity));
  TAVO_ASSIGN_OR_RETURN(account.tokens, json::required_field(value, "tokens", read_tokens));
  TAVO_ASSIGN_OR_RETURN(account.auth_mode, optional_text(value, "authMode"));
  TAVO_ASSIGN_OR_RETURN(account.last_refresh, optional_text(value, "lastRefresh"));
  TAVO_ASSIGN_OR_RETURN(account.updated_at_unix, json::required_field(value, "updatedAtUnix", json::read_i64));
  return account;
}

// One bad account fails the whole list, and with it the whole load.
Result<std::vector<CodexAccount>> read_accounts(const json::Value& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<CodexAccount> accounts;
  for (const auto& item : value) {
    TAVO_ASSIGN_OR_RETURN(auto account, read_account(item));
    accounts.push_back(std::move(account));
  }
  return accounts;
}

// A token made only of whitespace counts as blank.
bool blank(std::string_view token) { return text::trim(token).empty(); }

constexpr atomic_file::WriteOptions kPrivate{.private_file = true};

Status save_with(const std::filesystem::path& path, const CodexAccountStore& store, atomic_file::WriteOptions options) {
  auto saved = atomic_file::write_json(path, to_json(store), options);
  if (!saved) return fail("保存账号库失败：" + saved.error().message);
  return {};
}

}  // namespace

json::Ordered CodexAccountSummary::to_json() const {
  json::Ordered object = {{"accountId", account_id}, {"email", email}};
  put_optional(object, "planType", plan_type);
  put_optional(object, "subscriptionUntil", subscription_until);
  object["updatedAtUnix"] = updated_at_unix;
  object["active"] = active;
  return object;
}

CodexAccountSummary CodexAccount::summarize(bool active) const {
  return {identity.account_id, identity.email, identity.plan_type, identity.subscription_until, updated_at_unix,
          active};
}

// The comparison is exact, so ids that differ only in case are different accounts.
const CodexAccount* CodexAccountStore::find(std::string_view account_id) const {
  const auto found = std::find_if(accounts.begin(), accounts.end(),
                                  [&](const CodexAccount& account) { return account.identity.account_id == account_id; });
  return found == accounts.end() ? nullptr : &*found;
}

bool CodexAccountStore::upsert(CodexAccount account) {
  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const CodexAccount& stored) {
    return stored.identity.account_id == account.identity.account_id;
  });
  // Replaced in place, so the account keeps its position in the file.
  if (found != accounts.end()) {
    *found = std::move(account);
    return false;
  }
  accounts.push_back(std::move(account));
  return true;
}

// Matches are copied out before being erased with the same predicate, so every duplicate of the id
// goes, and an unknown id gives an empty vector.
std::vector<CodexAccount> CodexAccountStore::remove(std::string_view account_id) {
  const auto matches = [&](const CodexAccount& account) { return account.identity.account_id == account_id; };
  std::vector<CodexAccount> removed;
  std::copy_if(accounts.begin(), accounts.end(), std::back_inserter(removed), matches);
  std::erase_if(accounts, matches);
  return removed;
}

std::vector<CodexAccountSummary> CodexAccountStore::summaries(const std::optional<std::string>& active_id) const {
  struct Row {
    CodexAccountSummary summary;
    std::string sort_email;
  };
  std::vector<Row> rows;
  for (const auto& account : accounts) {
    const bool active = active_id && *active_id == account.identity.account_id;
    rows.push_back({account.summarize(active), text::unicode_lower(account.identity.email)});
  }
  // With active id B and e-mails "Zed" (B), "amy" and "Bob", the order is Zed, amy, Bob, because
  // lower-cased "amy" sorts before "bob".
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.summary.active != b.summary.active) return a.summary.active;
    return a.sort_email < b.sort_email;
  });
  std::vector<CodexAccountSummary> summaries;
  for (auto& row : rows) summaries.push_back(std::move(row.summary));
  return summaries;
}

json::Ordered to_json(const CodexAccountStore& store) {
  json::Ordered accounts = json::Ordered::array();
  for (const auto& account : store.accounts) accounts.push_back(to_json(account));
  return {{"schema", store.schema}, {"accounts", std::move(accounts)}};
}

Result<CodexAccountStore> read_store(const json::Value& document) {
  if (!document.is_object()) return fail(json::invalid_type(document, "struct CodexAccountStore"));
  CodexAccountStore store;
  // The schema is read here as given; load is where a foreign value is refused.
  TAVO_ASSIGN_OR_RETURN(store.schema, json::required_field(document, "schema", json::read_u32));
  TAVO_ASSIGN_OR_RETURN(store.accounts, json::required_field(document, "accounts", read_accounts));
  return store;
}

Result<std::filesystem::path> codex_accounts_path() {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path folder, platform::app_state_dir());
  return folder / "codex-accounts.json";
}

Result<CodexAccountStore> load(const std::filesystem::path& path) {
  // Read with the same owner-only option that save writes with.
  auto outcome = atomic_file::read_json<CodexAccountStore>(path, read_store, kPrivate);
  if (!outcome) return fail("读取账号库失败：" + outcome.error().message);
  // atomic_file has already set the corrupt file aside; the load fails and names where the file
  // went instead of starting empty.
  if (const auto* set_aside = outcome->quarantined()) {
    return fail("账号库已损坏，原文件保留在 " + text::display_path(*set_aside) + "，请重新导入一次账号。");
  }
  const CodexAccountStore* store = outcome->value();
  // When there is no stored value, for example before the first save, the result is an empty store
  // with the current schema.
  if (store == nullptr) return CodexAccountStore{};
  // Only schema 1 is accepted, so a file carrying any other number is refused.
  if (store->schema != kStoreSchema) {
    return fail("账号库版本是 " + std::to_string(store->schema) + "，当前客户端只认识 " + std::to_string(kStoreSchema) +
                "，请更新客户端后再试。");
  }
  return *store;
}

Status save(const std::filesystem::path& path, const CodexAccountStore& store) {
  return save_with(path, store, kPrivate);
}

Status save_after_removal(const std::filesystem::path& path, const CodexAccountStore& store) {
  return save_with(path, store, {.private_file = true, .forget_previous = true});
}

Result<CodexAccount> account_from_auth(const CodexAuthFile& file) {
  const CodexTokens& tokens = file.tokens;
  // Tokens are checked before the identity is derived, so an incomplete file never reaches
  // identity_from_auth.
  if (blank(tokens.access_token) || blank(tokens.id_token) || blank(tokens.refresh_token)) {
    return fail("Codex 登录态里的令牌不完整（缺少 access_token / id_token / refresh_token），请先在官方 Codex 里完成一次登录。");
  }
  TAVO_ASSIGN_OR_RETURN(auto identity, identity_from_auth(file));
  return CodexAccount{std::move(identity), tokens, file.auth_mode, file.last_refresh, now_unix()};
}

std::int64_t now_unix() {
  using namespace std::chrono;
  // duration_cast truncates toward zero, so fractions of a second are dropped.
  const auto seconds = duration_cast<std::chrono::seconds>(context().time().now().time_since_epoch()).count();
  return std::max<std::int64_t>(seconds, 0);
}

std::unique_lock<std::mutex> lock_store() {
  // One function-local mutex serves the whole process and is created on the first call; std::mutex
  // is not recursive, so a thread already holding it must not call lock_store again.
  static std::mutex store_mutex;
  return std::unique_lock(store_mutex);
}

}  // namespace tavo::codex_accounts
