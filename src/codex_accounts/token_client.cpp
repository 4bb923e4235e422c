/*
 * Talks to the sign-in service's token endpoint for two flows. exchange_code posts a URL-encoded
 * form with the authorization code and verifier; refresh_at posts a JSON body with the refresh
 * token. Both go through post, which applies the proxy chosen by oauth_client (environment
 * variables first, then Codex's .env file), a 30-second total timeout and no redirect following.
 * Both turn a non-2xx status into a user sentence through describe_token_failure. A code exchange
 * must return all three tokens, while a refresh needs only an access token, which apply_refreshed
 * merges into a stored account after checking the account id.
 */
#include "codex_accounts/token_client.h"

#include <array>
#include <chrono>

#include "codex_accounts/identity.h"
#include "configuration/codex_proxy.h"
#include "context.h"
#include "core/codex_paths.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/http_status.h"
#include "platform/https.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::codex_accounts::codex_oauth {
namespace {

using namespace std::chrono_literals;

// Checked in this order (HTTPS, then ALL, then HTTP), with both letter cases of each name.
constexpr std::array<const char*, 6> kProxyVariables = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                        "all_proxy",   "HTTP_PROXY",  "http_proxy"};
constexpr std::string_view kRegionRefusal = "unsupported_country_region_territory";

// The first proxy variable that is set decides, even when it is blank.
std::optional<std::string> proxy_from_environment() {
  for (const char* name : kProxyVariables) {
    const auto value = platform::env_var(name);
    // An unset variable, or one whose value is not valid UTF-8, is skipped and the next name is
    // tried.
    if (!value || !text::is_valid_utf8(*value)) continue;
    const std::string_view trimmed = text::trim(*value);
    // A set but blank variable ends the search with none, and oauth_client then falls through to
    // the .env file. Example: HTTPS_PROXY="" with ALL_PROXY set means ALL_PROXY is ignored and
    // .env decides.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

// An unknown path, an unreadable file or non-UTF-8 content all answer none rather than an error,
// so a broken .env simply means no proxy.
std::optional<std::string> proxy_from_codex_env() {
  auto path = codex_env_path();
  if (!path) return std::nullopt;
  auto bytes = platform::read_file(*path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return proxy_from_env_text(*bytes);
}

std::string connection_failure(const platform::https::Failure& failure) {
  return "连接登录服务失败，请检查网络或代理设置后重试：" + failure.description;
}

// The status and raw body of whatever the service answered, 2xx or not; callers decide what counts
// as success.
struct Answer {
  long status = 0;
  std::string body;
};

// A status that came with a broken body still counts, with an empty body. A redirect is
// the answer: the form carries the code and verifier or the refresh token. `label` names
// the request ("登录" or "刷新") in the text that answers a client that cannot be made.
Result<Answer> post(std::string_view label, const std::string& url, std::string_view content_type, std::string body) {
  platform::https::Request request{.method = "POST",
                                   .url = url,
                                   .headers = {{"Content-Type", std::string(content_type)},
                                               {"Accept", "application/json"}},
                                   .body = std::move(body),
                                   .total_timeout = 30s,
                                   .redirects = platform::https::Redirects::None};
  // oauth_client is evaluated on each request, so changes to the environment or to .env apply on
  // the next call. With no proxy, the request keeps its default proxy policy.
  if (const auto proxy = oauth_client().proxy) {
    request.proxy = platform::https::ProxyPolicy::Given;
    request.given_proxy = *proxy;
  }
  auto outcome = platform::https::perform(request);
  if (outcome) return Answer{outcome->status, std::move(outcome->body)};
  const platform::https::Failure& failure = outcome.error();
  // A body-phase failure still carries a status. It is answered with an empty body and left to the
  // caller's status check; a 2xx status then fails to parse.
  if (failure.phase == platform::https::Failure::Phase::Body) return Answer{failure.status, {}};
  // Only setup failures name the request by its label; every other phase is reported as a network
  // problem.
  if (failure.phase == platform::https::Failure::Phase::Setup) {
    return fail("初始化" + std::string(label) + "连接失败：" + failure.description);
  }
  return fail(connection_failure(failure));
}

Result<std::string> required_text(const json::Value& object, std::string_view key) {
  return json::required_field(object, key, json::read_string);
}

// After the record check, each of the three tokens must be present as a string. Otherwise the
// error reaches exchange_code, which reports a generic unrecognised answer.
Result<TokenResponse> read_token_response(std::string_view body) {
  TAVO_ASSIGN_OR_RETURN(const auto document, json::parse_strict(body));
  TAVO_ASSIGN_OR_RETURN(const auto object, json::record_object(document, {"id_token", "access_token", "refresh_token"},
                                                               "struct TokenResponse"));
  TokenResponse tokens;
  TAVO_ASSIGN_OR_RETURN(tokens.id_token, required_text(object, "id_token"));
  TAVO_ASSIGN_OR_RETURN(tokens.access_token, required_text(object, "access_token"));
  TAVO_ASSIGN_OR_RETURN(tokens.refresh_token, required_text(object, "refresh_token"));
  return tokens;
}

// A whitespace-only value becomes none, like an omitted field. Non-blank values are returned
// untrimmed.
std::optional<std::string> not_blank(std::optional<std::string> value) {
  if (value && text::trim(*value).empty()) return std::nullopt;
  return value;
}

// Unlike the code exchange, any of the three tokens may be missing here.
Result<RefreshedTokens> read_refresh_response(std::string_view body) {
  TAVO_ASSIGN_OR_RETURN(const auto document, json::parse_strict(body));
  TAVO_ASSIGN_OR_RETURN(const auto object, json::record_object(document, {"id_token", "access_token", "refresh_token"},
                                                               "struct RefreshResponse"));
  RefreshedTokens tokens;
  TAVO_ASSIGN_OR_RETURN(tokens.id_token, json::optional_field(object, "id_token", json::read_string));
  TAVO_ASSIGN_OR_RETURN(tokens.access_token, json::optional_field(object, "access_token", json::read_string));
  TAVO_ASSIGN_OR_RETURN(tokens.refresh_token, json::optional_field(object, "refresh_token", json::read_string));
  return RefreshedTokens{not_blank(tokens.access_token), not_blank(tokens.id_token), not_blank(tokens.refresh_token)};
}

bool blank(std::string_view value) { return text::trim(value).empty(); }

}  // namespace

// The environment is tried first and .env second. The chosen text is passed to usable_proxy; with
// neither set, the client carries no proxy.
OAuthClient oauth_client() {
  auto chosen = proxy_from_environment();
  if (!chosen) chosen = proxy_from_codex_env();
  if (!chosen) return {};
  return OAuthClient{platform::https::usable_proxy(*chosen)};
}

// Keys are compared case-insensitively, and the first setting in file order with any of the three
// names and a non-empty value wins. So an HTTP_PROXY line written before an HTTPS_PROXY line is
// chosen.
std::optional<std::string> proxy_from_env_text(std::string_view text) {
  for (const auto& setting : configuration::env_settings(text)) {
    const std::string key = text::ascii_lower(setting.key);
    if ((key == "https_proxy" || key == "all_proxy" || key == "http_proxy") && !setting.value.empty()) {
      return std::string(setting.value);
    }
  }
  return std::nullopt;
}

// Each byte is encoded on its own, so a multi-byte UTF-8 character becomes several escapes.
// Example: "a b/é" encodes as a+b%2F%C3%A9.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      // The high nibble, then the low nibble, as uppercase hex: '/' is 0x2F, giving '2' then 'F'.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// Appends the fixed token path to the sign-in origin from the settings.
std::string token_endpoint() { return context().settings.codex_sign_in_origin + "/oauth/token"; }

Result<TokenResponse> exchange_code(std::string_view code, std::string_view redirect_uri,
                                    std::string_view code_verifier) {
  // Joined in this order with '&', each key and value form-encoded, giving
  // grant_type=authorization_code&client_id=…&code=…&redirect_uri=…&code_verifier=….
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"grant_type", "authorization_code"},
      {"client_id", context().settings.codex_sign_in_client_id},
      {"code", code},
      {"redirect_uri", redirect_uri},
      {"code_verifier", code_verifier},
  };
  std::string form;
  for (const auto& [key, value] : pairs) {
    if (!form.empty()) form += '&';
    form += form_encode(key) + "=" + form_encode(value);
  }
  TAVO_ASSIGN_OR_RETURN(const auto answer, post("登录", token_endpoint(), "application/x-www-form-urlencoded", form));
  // Any status outside 200 to 299 is reported through describe_token_failure. This includes
  // redirects, since post does not follow them.
  if (answer.status < 200 || answer.status > 299) return fail(describe_token_failure(answer.status, answer.body));
  auto tokens = read_token_response(answer.body);
  // The parse error's own detail is dropped; the user sees a generic retry message.
  if (!tokens) return fail("登录服务返回的内容无法识别，请稍后重试。");
  // Present but whitespace-only tokens are rejected here, because read_token_response only checks
  // that they are strings.
  if (blank(tokens->id_token) || blank(tokens->access_token) || blank(tokens->refresh_token)) {
    return fail("登录服务没有返回完整令牌，请重新登录。");
  }
  return std::move(*tokens);
}

// The account id comes from the ID token's claim. An unreadable ID token returns the claim
// reader's own error; a readable one without the claim fails with the text below.
Result<codex_accounts::CodexAuthFile> auth_file_from_tokens(const TokenResponse& tokens) {
  TAVO_ASSIGN_OR_RETURN(const auto account_id, codex_accounts::account_id_claim(tokens.id_token));
  if (!account_id) return fail("登录成功了，但令牌里没有账号标识，无法把这个账号存进账号库。");
  codex_accounts::CodexAuthFile file;
  file.auth_mode = "chatgpt";
  file.tokens = {tokens.access_token, *account_id, tokens.id_token, tokens.refresh_token};
  return file;
}

Result<RefreshedTokens> refresh_tokens(std::string_view refresh_token) {
  return refresh_at(token_endpoint(), refresh_token);
}

// The token is trimmed before it is sent, so whitespace around the stored value never reaches the
// service.
Result<RefreshedTokens> refresh_at(const std::string& endpoint, std::string_view refresh_token) {
  const std::string_view token = text::trim(refresh_token);
  if (token.empty()) return fail("这个账号没有刷新令牌，没法续期，请重新登录一次。");
  TAVO_ASSIGN_OR_RETURN(auto body, refresh_request_body(token));
  TAVO_ASSIGN_OR_RETURN(const auto answer, post("刷新", endpoint, "application/json", std::move(body)));
  if (answer.status < 200 || answer.status > 299) return fail(describe_token_failure(answer.status, answer.body));
  auto tokens = read_refresh_response(answer.body);
  if (!tokens) return fail("刷新服务返回的内容无法识别，请稍后重试。");
  // Missing ID or refresh tokens are allowed; apply_refreshed keeps the account's old ones in
  // their place.
  if (!tokens->access_token) return fail("刷新服务没有返回新的访问令牌，请重新登录这个账号。");
  return std::move(*tokens);
}

// Compact JSON with its keys in this order: grant_type, client_id, refresh_token.
Result<std::string> refresh_request_body(std::string_view refresh_token) {
  const json::Ordered body = {{"grant_type", "refresh_token"},
                              {"client_id", context().settings.codex_sign_in_client_id},
                              {"refresh_token", refresh_token}};
  auto compact = json::to_compact(body);
  if (!compact) return fail("组装刷新请求失败：" + compact.error());
  return std::move(*compact);
}

// An ID token whose claim names another account aborts the refresh; one without the claim is
// accepted. The copy takes the new access token and keeps the old ID and refresh tokens where none
// came back. updated_at_unix and last_refresh are stamped from the same instant, so they agree.
Result<codex_accounts::CodexAccount> apply_refreshed(const codex_accounts::CodexAccount& account,
                                                      const RefreshedTokens& refreshed) {
  if (!refreshed.access_token) return fail("刷新结果里没有访问令牌。");
  if (refreshed.id_token) {
    TAVO_ASSIGN_OR_RETURN(const auto claimed, codex_accounts::account_id_claim(*refreshed.id_token));
    if (claimed && *claimed != account.identity.account_id) return fail("刷新回来的凭据属于另一个账号，已放弃这次刷新。");
  }
  codex_accounts::CodexAccount renewed = account;
  renewed.tokens.access_token = *refreshed.access_token;
  renewed.tokens.id_token = refreshed.id_token.value_or(account.tokens.id_token);
  renewed.tokens.refresh_token = refreshed.refresh_token.value_or(account.tokens.refresh_token);
  renewed.updated_at_unix = codex_accounts::now_unix();
  renewed.last_refresh = codex_accounts::rfc3339_utc(renewed.updated_at_unix);
  return renewed;
}

// Understands two error shapes. A string error is paired with error_description. An object error's
// message is preferred over error_description. A body that is not an object, or whose
// error_description is neither a string nor null, is ignored and only the status is reported.
std::string describe_token_failure(long status, std::string_view body) {
  std::string code;
  std::string detail;
  auto document = json::parse_strict(body);
  const json::Value* description = document && document->is_object() ? json::member(*document, "error_description") : nullptr;
  const bool readable = document && document->is_object() && (description == nullptr || description->is_null() ||
                                                               description->is_string());
  if (readable) {
    const std::string described = json_text(*document, "error_description");
    const json::Value* error = json::member(*document, "error");
    if (error != nullptr && error->is_string()) {
      code = error->get<std::string>();
      detail = described;
    } else if (error != nullptr && error->is_object()) {
      code = json_text(*error, "code");
      const std::string message = json_text(*error, "message");
      detail = message.empty() ? described : message;
    } else {
      detail = described;
    }
  }
  const std::string status_text = platform::status_text(status);
  // The region code is matched case-insensitively after trimming, and it takes precedence over any
  // detail text.
  if (text::ascii_lower(text::trim(code)) == kRegionRefusal) {
    return "登录服务按网络出口地区拒绝了这次请求（HTTP " + status_text +
           "）：当前网络不在它支持的地区，请配置可用的代理后重试。";
  }
  const std::string_view trimmed = text::trim(detail);
  if (!trimmed.empty()) {
    // take_scalars cuts the detail to 200, so even a long server message gives a short sentence.
    return "登录服务拒绝了这次请求（HTTP " + status_text + "）：" + std::string(text::take_scalars(trimmed, 200));
  }
  return "登录服务拒绝了这次请求（HTTP " + status_text + "），请稍后重试。";
}

// A non-object, a missing key and a non-string member all answer empty, just as an empty string
// member does.
std::string json_text(const json::Value& object, std::string_view key) {
  const json::Value* value = object.is_object() ? json::member(object, key) : nullptr;
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace tavo::codex_accounts::codex_oauth
