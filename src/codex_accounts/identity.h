#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codex_accounts/auth_file.h"
#include "platform/json.h"
#include "platform/result.h"

// Who a Codex sign-in belongs to, from the payload of its ID token (not verified: the
// token only names the account, it grants nothing here).
namespace tavo::codex_accounts {

struct CodexAccountIdentity {
  std::string account_id;  // trimmed, not empty
  std::string email;       // trimmed, not empty
  std::optional<std::string> user_id;
  std::optional<std::string> organization_id;
  std::optional<std::string> plan_type;
  std::optional<std::string> subscription_until;
  bool operator==(const CodexAccountIdentity&) const = default;
};

// The decoded payload (the part after the first "."), as any JSON value.
Result<json::Value> id_token_payload(std::string_view id_token);

// The token's "chatgpt_account_id" claim, trimmed; none when absent or blank.
Result<std::optional<std::string>> account_id_claim(std::string_view id_token);

// The identity; the claim's and the file's account ids must agree.
Result<CodexAccountIdentity> identity_from_auth(const CodexAuthFile& file);

// UTC time as "YYYY-MM-DDThh:mm:ssZ".
std::string rfc3339_utc(std::int64_t seconds_since_1970);

}  // namespace tavo::codex_accounts
