/*
 * Implements and registers the two sign-in commands. A sign-in starts a LoginSession, reports and
 * opens its address, and hands the session to a blocking worker for the wait; it then exchanges
 * the code for tokens and stores the resulting account. A refresh renews one stored account's
 * tokens over the network outside the store lock, then reloads, merges and saves under the lock.
 */
#include "codex_accounts/sign_in_commands.h"

#include "codex_accounts/login.h"
#include "codex_accounts/login_session.h"
#include "codex_accounts/token_client.h"
#include "commands/external_url.h"
#include "platform/text.h"

namespace tavo::codex_accounts {
namespace {

// Failure text naming the missing id, used by both lookups in refresh_codex_account.
std::string not_stored(const std::string& id) { return "账号库里没有这个账号（" + id + "），请先刷新列表。"; }

}  // namespace

json::Ordered CodexAccountRefreshed::to_json() const {
  return {{"account", account.to_json()}, {"rotatedRefreshToken", rotated_refresh_token}};
}

Result<CodexAccountImport> start_codex_oauth_login(commands::Runtime& runtime, const commands::ChannelPtr& progress) {
  TAVO_ASSIGN_OR_RETURN(auto session, codex_oauth::LoginSession::start());
  TAVO_ASSIGN_OR_RETURN(const auto address, session.authorize_url());
  // A failed send on the progress channel is ignored; the address is still opened in the browser.
  if (progress) (void)progress->send(json::Ordered{{"authorizeUrl", address}});
  TAVO_RETURN_IF_ERROR(commands::open_in_browser(address, "登录地址"));

  // Copied out first, because the session is moved into the worker below and the exchange needs
  // these values afterwards.
  const std::string redirect_uri = session.redirect_uri();
  const std::string verifier = session.code_verifier();
  // The worker owns the session: the callback port is free again as soon as the wait ends.
  auto waited = runtime.run_blocking([session = std::move(session)]() mutable {
    // Moved into a local, so the session and its listener end when this call returns rather than
    // when the lambda object is destroyed.
    const codex_oauth::LoginSession owned = std::move(session);
    return owned.wait_for_code();
  });
  // The outer result fails when the worker itself did not deliver; the inner one is the wait's own
  // outcome.
  if (!waited) return fail("登录等待被中断：" + waited.error());
  TAVO_ASSIGN_OR_RETURN(const auto code, std::move(*waited));

  TAVO_ASSIGN_OR_RETURN(const auto tokens, codex_oauth::exchange_code(code, redirect_uri, verifier));
  TAVO_ASSIGN_OR_RETURN(const auto login, codex_oauth::auth_file_from_tokens(tokens));
  return store_codex_account(login);
}

Result<CodexAccountRefreshed> refresh_codex_account(std::string_view argument) {
  // Surrounding whitespace is trimmed, so an id made only of spaces is refused.
  const std::string id(text::trim(argument));
  if (id.empty()) return fail("没有指定要续期的账号。");
  if (active_codex_account_id() == id) {
    return fail("这个账号正在被官方 Codex 使用，它会自己续期，不需要在这里刷新。");
  }
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_accounts::codex_accounts_path());
  // This first load takes no lock and serves only to get the refresh token.
  TAVO_ASSIGN_OR_RETURN(const auto loaded, codex_accounts::load(path));
  const auto* account = loaded.find(id);
  if (account == nullptr) return fail(not_stored(id));

  TAVO_ASSIGN_OR_RETURN(const auto refreshed, codex_oauth::refresh_tokens(account->tokens.refresh_token));

  // The network wait ran without the store lock: the renewed tokens go into the account as
  // it is now, so that what a sign-in or import of it saved meanwhile stays.
  const auto lock = codex_accounts::lock_store();
  TAVO_ASSIGN_OR_RETURN(auto store, codex_accounts::load(path));
  const auto* current = store.find(id);
  if (current == nullptr) return fail(not_stored(id));
  TAVO_ASSIGN_OR_RETURN(auto renewed, codex_oauth::apply_refreshed(*current, refreshed));
  store.upsert(std::move(renewed));
  TAVO_RETURN_IF_ERROR(codex_accounts::save(path, store));
  // Looked up again in the store that was just saved, so the answer reflects what was written.
  const auto* saved = store.find(id);
  if (saved == nullptr) return fail("账号写回账号库后却读不回来，请重试。");
  // active is false because the active account was refused above; the flag is true when the
  // refresh answer carried a new refresh token.
  return CodexAccountRefreshed{saved->summarize(false), refreshed.refresh_token.has_value()};
}

void register_codex_sign_in_commands(commands::CommandTable& table) {
  table.add(
      {"start_codex_oauth_login", commands::RunsOn::PoolBlocking, [](commands::Invocation& call) -> commands::Answer {
         TAVO_ASSIGN_OR_RETURN(const auto progress, call.args.channel("onProgress"));
         TAVO_ASSIGN_OR_RETURN(const auto imported, start_codex_oauth_login(call.runtime, progress));
         return imported.to_json();
       }});
  table.add({"refresh_codex_account", commands::RunsOn::Pool, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto id, call.args.text("accountId"));
               TAVO_ASSIGN_OR_RETURN(const auto refreshed, refresh_codex_account(id));
               return refreshed.to_json();
             }});
}

}  // namespace tavo::codex_accounts
