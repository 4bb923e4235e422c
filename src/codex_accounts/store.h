#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex_accounts/auth_file.h"
#include "codex_accounts/identity.h"
#include "platform/json.h"
#include "platform/result.h"

// The stored Codex sign-ins, <app data>/TAVO Rizezod/codex-accounts.json. Every user
// loads it, changes the copy and saves it; nothing stays in memory.
namespace tavo::codex_accounts {

inline constexpr std::uint32_t kStoreSchema = 1;

// One row of the account list; never carries a token.
struct CodexAccountSummary {
  std::string account_id;
  std::string email;
  std::optional<std::string> plan_type;
  std::optional<std::string> subscription_until;
  std::int64_t updated_at_unix = 0;
  bool active = false;

  json::Ordered to_json() const;
};

struct CodexAccount {
  CodexAccountIdentity identity;
  CodexTokens tokens;
  std::optional<std::string> auth_mode;
  std::optional<std::string> last_refresh;
  std::int64_t updated_at_unix = 0;

  CodexAccountSummary summarize(bool active) const;
};

struct CodexAccountStore {
  std::uint32_t schema = kStoreSchema;
  std::vector<CodexAccount> accounts;

  // The first account with this id (byte for byte), or null.
  const CodexAccount* find(std::string_view account_id) const;
  // Replaces the first account with the same id in its place, else appends; true when appended.
  bool upsert(CodexAccount account);
  // Drops every account with this id; answers the dropped ones.
  std::vector<CodexAccount> remove(std::string_view account_id);
  // Active account first, then by lower-cased e-mail; ties keep store order.
  std::vector<CodexAccountSummary> summaries(const std::optional<std::string>& active_id) const;
};

json::Ordered to_json(const CodexAccountStore& store);
Result<CodexAccountStore> read_store(const json::Value& document);

Result<std::filesystem::path> codex_accounts_path();
Result<CodexAccountStore> load(const std::filesystem::path& path);
// Owner-only file and .bak: the store holds every account's tokens.
Status save(const std::filesystem::path& path, const CodexAccountStore& store);
// The same after accounts were removed: no .bak is kept, so that no copy holds their tokens.
Status save_after_removal(const std::filesystem::path& path, const CodexAccountStore& store);

// A new account from a login file, updated now; its access, ID and refresh tokens must
// not be blank.
Result<CodexAccount> account_from_auth(const CodexAuthFile& file);

// Whole seconds since 1970 by the context's clock; 0 before 1970.
std::int64_t now_unix();

// Held around one operation's load, change and save, so that a sign-in finishing on the
// run time and a command on the main thread cannot lose each other's change.
std::unique_lock<std::mutex> lock_store();

}  // namespace tavo::codex_accounts
