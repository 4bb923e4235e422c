/*
 * Saves, loads and clears the customer's portal session in customer-session.json under the app
 * state folder, reading and writing through atomic_file with the private-file option. A load that
 * finds no usable value, or finds a blank token, reports being signed out instead of failing.
 */
#include "customer_account/customer_session.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {

json::Ordered to_json(const CustomerAccountSession& session) {
  return {{"accountId", session.account_id},
          {"email", session.email},
          {"token", session.token},
          {"expiresAt", session.expires_at}};
}

Result<CustomerAccountSession> read_customer_account_session(const json::Value& document) {
  CustomerAccountSession session;
  TAVO_ASSIGN_OR_RETURN(session.account_id, json::required_field(document, "accountId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(session.email, json::required_field(document, "email", json::read_string));
  TAVO_ASSIGN_OR_RETURN(session.token, json::required_field(document, "token", json::read_string));
  TAVO_ASSIGN_OR_RETURN(session.expires_at, json::required_field(document, "expiresAt", json::read_string));
  return session;
}

Result<std::filesystem::path> customer_session_path() {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path folder, platform::app_state_dir());
  return folder / "customer-session.json";
}

Result<std::optional<CustomerAccountSession>> load_customer_session() {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path path, customer_session_path());
  auto outcome = atomic_file::read_json<CustomerAccountSession>(path, read_customer_account_session,
                                                                {.private_file = true});
  if (!outcome) return fail("读取登录态失败：" + outcome.error().message);
  // A null value covers both a missing file and one set aside as unreadable; both read as signed
  // out.
  const CustomerAccountSession* session = outcome->value();
  if (session == nullptr) return std::nullopt;
  // A token of only spaces counts as blank; the stored session and its .bak are removed before
  // reporting signed out.
  if (text::trim(session->token).empty()) {
    clear_customer_session();
    return std::nullopt;
  }
  return *session;
}

Status save_customer_session(const CustomerAccountSession& session) {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path path, customer_session_path());
  auto saved = atomic_file::write_json(path, to_json(session), {.private_file = true});
  // A .bak left by an older build may still carry wider bits.
  if (saved) saved = atomic_file::restrict_to_owner(path);
  if (!saved) return fail("保存登录态失败：" + saved.error().message);
  return {};
}

void clear_customer_session() {
  // If the path cannot be found nothing is removed, and removal errors are ignored, so there is
  // nothing to return.
  auto path = customer_session_path();
  if (!path) return;
  (void)atomic_file::remove(*path);
  (void)atomic_file::remove(atomic_file::backup_path(*path));
}

}  // namespace tavo::customer_account
