/*
 * Works out which account a Codex sign-in belongs to from its ID token's payload. id_token_payload
 * takes the text between the first and second dot, base64url-decodes it and parses it strictly,
 * without checking any signature. identity_from_auth requires a trimmed email and reconciles the
 * payload's account-id claim with the file's account_id. It fills the optional details from the
 * claim object keyed by the configured origin plus "/auth". rfc3339_utc formats a count of Unix
 * seconds as UTC text.
 */
#include "codex_accounts/identity.h"

#include <chrono>
#include <cstdio>

#include "context.h"
#include "platform/base64.h"
#include "platform/text.h"

namespace tavo::codex_accounts {
namespace {

// The claim object's key: the sign-in service's API origin followed by "/auth".
const json::Value* claim_object(const json::Value& payload) {
  if (!payload.is_object()) return nullptr;
  // For an origin "O" the key is "O/auth". A missing or non-object member gives null, and every
  // claim lookup then answers none.
  const json::Value* claims = json::member(payload, context().settings.codex_sign_in_api_origin + "/auth");
  return claims != nullptr && claims->is_object() ? claims : nullptr;
}

std::optional<std::string> trimmed_string(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // A string of only whitespace counts as absent.
  const std::string_view trimmed = text::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Unlike trimmed_string, keeps the value untrimmed and accepts an empty string.
std::optional<std::string> string_claim(const json::Value& claims, std::string_view key) {
  const json::Value* value = json::member(claims, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> claimed_account_id(const json::Value& payload) {
  const json::Value* claims = claim_object(payload);
  return claims ? trimmed_string(json::member(*claims, "chatgpt_account_id")) : std::nullopt;
}

std::optional<std::string> first_organization(const json::Value& claims) {
  const json::Value* organizations = json::member(claims, "organizations");
  // Only the first element counts, and only when it is a string. ["a","b"] gives "a"; [1,"a"]
  // gives none.
  if (organizations == nullptr || !organizations->is_array() || organizations->empty()) return std::nullopt;
  const json::Value& first = organizations->front();
  return first.is_string() ? std::optional<std::string>(first.get<std::string>()) : std::nullopt;
}

}  // namespace

Result<json::Value> id_token_payload(std::string_view id_token) {
  const auto first_dot = id_token.find('.');
  if (first_dot == std::string_view::npos) return fail("Codex 登录态里的 id_token 不是 JWT 格式。");
  std::string_view payload = id_token.substr(first_dot + 1);
  // find returning npos keeps the rest, so "h.p.s" gives "p" and "h.p" also gives "p".
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  const auto bytes = platform::decode_base64_url(payload);
  if (!bytes) return fail("Codex 登录态里的 id_token 无法解码。");
  auto parsed = json::parse_strict(*bytes);
  if (!parsed) return fail("Codex 登录态里的 id_token 不是有效 JSON。");
  return std::move(*parsed);
}

Result<std::optional<std::string>> account_id_claim(std::string_view id_token) {
  TAVO_ASSIGN_OR_RETURN(const auto payload, id_token_payload(id_token));
  return claimed_account_id(payload);
}

Result<CodexAccountIdentity> identity_from_auth(const CodexAuthFile& file) {
  TAVO_ASSIGN_OR_RETURN(const auto payload, id_token_payload(file.tokens.id_token));
  // A payload that is not an object has no email and fails here.
  const auto email = payload.is_object() ? trimmed_string(json::member(payload, "email")) : std::nullopt;
  if (!email) return fail("Codex 登录态里没有邮箱，无法识别账号归属。");

  const auto claimed = claimed_account_id(payload);
  const std::string_view token_id = text::trim(file.tokens.account_id);
  // At least one source of the id is needed, and either one alone is enough.
  if (!claimed && token_id.empty()) return fail("Codex 登录态里没有账号标识，无法识别账号。");
  // Both sides are compared trimmed: the claim through trimmed_string, the file's id through
  // text::trim.
  if (claimed && !token_id.empty() && *claimed != token_id) {
    return fail("Codex 登录态里的账号标识自相矛盾，已拒绝导入。");
  }

  // The claim is used when present, and it then equals the token's id. Otherwise the token's
  // trimmed id is used.
  CodexAccountIdentity identity{claimed.value_or(std::string(token_id)), *email};
  if (const json::Value* claims = claim_object(payload)) {
    identity.user_id = string_claim(*claims, "user_id");
    identity.plan_type = string_claim(*claims, "chatgpt_plan_type");
    identity.subscription_until = string_claim(*claims, "chatgpt_subscription_active_until");
    identity.organization_id = first_organization(*claims);
  }
  return identity;
}

std::string rfc3339_utc(std::int64_t seconds_since_1970) {
  using namespace std::chrono;
  const sys_seconds time{seconds{seconds_since_1970}};
  // floor, not truncation, keeps the time of day within a day for times before 1970. For example,
  // -1 gives day 1969-12-31 and 86399 s, which prints 23:59:59.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  // With 0 the result is "1970-01-01T00:00:00Z". The year is padded to at least four digits.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

}  // namespace tavo::codex_accounts
