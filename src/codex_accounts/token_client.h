#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codex_accounts/auth_file.h"
#include "codex_accounts/store.h"
#include "platform/https.h"
#include "platform/json.h"
#include "platform/result.h"

// The sign-in service's token endpoint: the code exchange of a browser sign-in and the
// refresh of a stored account, through the proxy Codex itself uses.
namespace tavo::codex_accounts::codex_oauth {

struct TokenResponse {
  std::string id_token;
  std::string access_token;
  std::string refresh_token;
};

// A blank value counts as absent; present values are kept exactly as received.
struct RefreshedTokens {
  std::optional<std::string> access_token;
  std::optional<std::string> id_token;
  std::optional<std::string> refresh_token;
};

// Requests to the sign-in service: 30 s in all, and the proxy of the environment or of
// ~/.codex/.env (the service refuses some network regions).
struct OAuthClient {
  std::optional<platform::https::Proxy> proxy;  // none: the default proxy behaviour
};
OAuthClient oauth_client();

// The first usable proxy line of an .env text, whatever its kind.
std::optional<std::string> proxy_from_env_text(std::string_view text);

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ kept, space as "+", else %XX.
std::string form_encode(std::string_view text);

std::string token_endpoint();

Result<TokenResponse> exchange_code(std::string_view code, std::string_view redirect_uri,
                                    std::string_view code_verifier);
Result<codex_accounts::CodexAuthFile> auth_file_from_tokens(const TokenResponse& tokens);

Result<RefreshedTokens> refresh_tokens(std::string_view refresh_token);
Result<RefreshedTokens> refresh_at(const std::string& endpoint, std::string_view refresh_token);
Result<std::string> refresh_request_body(std::string_view refresh_token);
// The account renewed with the refreshed tokens; a renewed ID token must name the same account.
Result<codex_accounts::CodexAccount> apply_refreshed(const codex_accounts::CodexAccount& account,
                                                      const RefreshedTokens& refreshed);

// The user's sentence for a refused token request.
std::string describe_token_failure(long status, std::string_view body);
// The string member `key`, or empty.
std::string json_text(const json::Value& object, std::string_view key);

}  // namespace tavo::codex_accounts::codex_oauth
