/*
 * Builds fake Codex ChatGPT sign-ins. id_token_for makes an unsigned ID token whose claims sit
 * under the configured sign-in API origin. login_for wraps that token in a login record,
 * login_json turns the record into the auth.json shape, and write_login stores it under a given
 * HOME.
 */
#include "fakes/codex_sign_ins.h"

#include "context.h"
#include "fakes/temp_home.h"
#include "platform/base64.h"

namespace tavo::testing {

std::string base64_url(std::string_view bytes) { return platform::encode_base64_url(bytes); }

std::string id_token_for(const std::string& account_id, const std::string& email,
                         const std::optional<std::string>& plan) {
  json::Value claims = {{"chatgpt_account_id", account_id}};
  if (plan) claims["chatgpt_plan_type"] = *plan;
  // The claim key is the sign-in API origin plus "/auth", read from the current context, so the
  // token matches only the settings in force when it was made.
  const json::Value payload = {{"email", email}, {context().settings.codex_sign_in_api_origin + "/auth", claims}};
  // The header "h" and signature "sig" are fixed placeholders. Only the middle segment is real:
  // base64url of the compact JSON payload.
  return "h." + base64_url(payload.dump()) + ".sig";
}

codex_accounts::CodexAuthFile login_for(const std::string& account_id, const std::string& email,
                                        const std::string& tag) {
  codex_accounts::CodexAuthFile login;
  login.auth_mode = "chatgpt";
  // A fixed timestamp keeps written files byte-for-byte comparable between runs.
  login.last_refresh = "2026-01-02T03:04:05Z";
  // Both the account id and the tag go into the access and refresh tokens, so login_for("a1", e,
  // "2") gives "access-a1-2" and "refresh-a1-2".
  login.tokens = {"access-" + account_id + "-" + tag, account_id, id_token_for(account_id, email),
                  "refresh-" + account_id + "-" + tag};
  return login;
}

json::Value login_json(const codex_accounts::CodexAuthFile& login) {
  json::Value file = {{"OPENAI_API_KEY", nullptr},
                      {"tokens",
                       {{"access_token", login.tokens.access_token},
                        {"account_id", login.tokens.account_id},
                        {"id_token", login.tokens.id_token},
                        {"refresh_token", login.tokens.refresh_token}}}};
  // auth_mode and last_refresh are written only when set, while OPENAI_API_KEY is always present
  // as null.
  if (login.auth_mode) file["auth_mode"] = *login.auth_mode;
  if (login.last_refresh) file["last_refresh"] = *login.last_refresh;
  return file;
}

void write_login(const std::filesystem::path& home, const codex_accounts::CodexAuthFile& login) {
  // dump(2) indents by two spaces and writes the keys in the order the JSON value holds them.
  write_text(home / ".codex" / "auth.json", login_json(login).dump(2));
}

}  // namespace tavo::testing
