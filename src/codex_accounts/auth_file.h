#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

// The Codex client's login file, ~/.codex/auth.json, as this system reads it.
namespace tavo::codex_accounts {

// Tokens are kept exactly as read; an absent key reads as empty.
struct CodexTokens {
  std::string access_token;
  std::string account_id;
  std::string id_token;
  std::string refresh_token;

  bool all_empty() const {
    return access_token.empty() && account_id.empty() && id_token.empty() && refresh_token.empty();
  }
  bool operator==(const CodexTokens&) const = default;
};

struct CodexAuthFile {
  std::optional<std::string> openai_api_key;  // "OPENAI_API_KEY"; null reads as none
  std::optional<std::string> auth_mode;
  std::optional<std::string> last_refresh;
  CodexTokens tokens;
};

// The "tokens" object; an absent key reads as empty.
Result<CodexTokens> read_tokens(const json::Value& value);
// The four tokens in their fixed order.
json::Ordered to_json(const CodexTokens& tokens);

// Strict reading: wrong types, repeated keys, a byte-order mark or trailing text refuse
// the file; unknown keys are ignored. The error is the JSON reader's description.
Result<CodexAuthFile> parse_auth_file(std::string_view bytes);

// None when the file is missing or holds no token; "读取 Codex 登录态失败：…" or
// "Codex 登录态格式无法识别：…" otherwise.
Result<std::optional<CodexAuthFile>> read_auth_file(const std::filesystem::path& path);

}  // namespace tavo::codex_accounts
