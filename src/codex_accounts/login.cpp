/*
 * Answers questions about the current auth.json and turns every failure into false or none: a path
 * that cannot be resolved, a file that cannot be read or parsed, or a file without tokens.
 */
#include "codex_accounts/login.h"

#include "codex_accounts/identity.h"
#include "core/codex_paths.h"

namespace tavo::codex_accounts {
namespace {

std::optional<codex_accounts::CodexAuthFile> current_sign_in() {
  auto path = codex_auth_path();
  if (!path) return std::nullopt;
  auto file = codex_accounts::read_auth_file(*path);
  if (!file) return std::nullopt;
  return std::move(*file);
}

}  // namespace

bool codex_official_login() {
  const auto file = current_sign_in();
  // auth_mode must be exactly "chatgpt". Any API key that is present, even an empty one, makes the
  // answer false.
  return file && file->auth_mode == "chatgpt" && !file->tokens.access_token.empty() && !file->openai_api_key;
}

std::optional<std::string> active_codex_account_id() {
  const auto file = current_sign_in();
  if (!file) return std::nullopt;
  auto identity = codex_accounts::identity_from_auth(*file);
  if (!identity) return std::nullopt;
  return identity->account_id;
}

}  // namespace tavo::codex_accounts
