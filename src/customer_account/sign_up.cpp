/*
 * Handles the requests of a customer who is not signed in: asking for an e-mail code, registering
 * with it and resetting a password with it. Each function trims and checks its inputs locally,
 * then posts through request_customer_account without a token, and answer_text reduces the outcome
 * to data or message text. Registration and reset share one body builder, so both send the same
 * three members and refuse the same empty inputs. The readers turn each reply's data into its
 * struct, and the to_json overloads write it back.
 */
#include "customer_account/sign_up.h"

#include <utility>

#include "customer_account/portal_request.h"
#include "customer_account/sign_in.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {
namespace {

// The body of a registration or a reset, or the text that refuses its inputs.
Result<json::Value> code_and_password_body(std::string_view email, std::string_view code, const std::string& password) {
  const std::string_view trimmed_email = text::trim(email);
  const std::string_view trimmed_code = text::trim(code);
  // One text covers either field missing; an e-mail with a code of only spaces fails here, before
  // any request.
  if (trimmed_email.empty() || trimmed_code.empty()) return fail("请填写邮箱和验证码。");
  // The password is neither trimmed nor checked, so an empty one is sent and left to the portal to
  // judge.
  return json::Value{{"code", trimmed_code}, {"email", trimmed_email}, {"password", password}};
}

}  // namespace

json::Ordered to_json(const CustomerEmailCodeResult& result) {
  // resendAfterSeconds stays a JSON integer, unlike the text members around it.
  return {{"email", result.email},
          {"expiresAt", result.expires_at},
          {"resendAfterSeconds", result.resend_after_seconds}};
}

json::Ordered to_json(const RegisteredCustomerAccount& account) {
  return {{"accountId", account.account_id}, {"email", account.email}};
}

json::Ordered to_json(const CustomerPasswordResetResult& result) { return {{"email", result.email}}; }

Result<CustomerEmailCodeResult> read_customer_email_code_result(const json::Value& data) {
  CustomerEmailCodeResult result;
  TAVO_ASSIGN_OR_RETURN(result.email, json::required_field(data, "email", json::read_string));
  TAVO_ASSIGN_OR_RETURN(result.expires_at, json::required_field(data, "expiresAt", json::read_string));
  // A value that read_i64 refuses, such as a string, makes the whole reply unreadable.
  TAVO_ASSIGN_OR_RETURN(result.resend_after_seconds,
                        json::required_field(data, "resendAfterSeconds", json::read_i64));
  return result;
}

Result<RegisteredCustomerAccount> read_registered_customer_account(const json::Value& data) {
  RegisteredCustomerAccount account;
  TAVO_ASSIGN_OR_RETURN(account.account_id, json::required_field(data, "accountId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(account.email, json::required_field(data, "email", json::read_string));
  return account;
}

Result<CustomerPasswordResetResult> read_customer_password_reset_result(const json::Value& data) {
  CustomerPasswordResetResult result;
  TAVO_ASSIGN_OR_RETURN(result.email, json::required_field(data, "email", json::read_string));
  return result;
}

Result<CustomerEmailCodeResult> request_customer_email_code(std::string_view portal_origin,
                                                            std::string_view project_slug, std::string_view email,
                                                            const std::optional<std::string>& purpose) {
  const std::string_view trimmed_email = text::trim(email);
  // The e-mail is checked before the purpose, so its text wins when both are wrong.
  if (trimmed_email.empty()) return fail(kEmailRequiredText);
  const std::string chosen = purpose.value_or("register");
  // The comparison is exact, so "Reset" or " reset" is refused without contacting the portal.
  if (chosen != "register" && chosen != "reset") return fail("验证码用途无效。");
  return answer_text(request_customer_account({.portal_origin = portal_origin,
                                               .project_slug = project_slug,
                                               .path = "auth/email-code",
                                               .body = json::Value{{"email", trimmed_email}, {"purpose", chosen}}},
                                              read_customer_email_code_result));
}

Result<RegisteredCustomerAccount> register_customer_account(std::string_view portal_origin,
                                                            std::string_view project_slug, std::string_view email,
                                                            std::string_view code, const std::string& password) {
  // Input errors return here, with nothing sent.
  TAVO_ASSIGN_OR_RETURN(json::Value body, code_and_password_body(email, code, password));
  return answer_text(request_customer_account(
      {.portal_origin = portal_origin, .project_slug = project_slug, .path = "auth/register", .body = std::move(body)},
      read_registered_customer_account));
}

Result<CustomerPasswordResetResult> reset_customer_account_password(std::string_view portal_origin,
                                                                    std::string_view project_slug,
                                                                    std::string_view email, std::string_view code,
                                                                    const std::string& password) {
  TAVO_ASSIGN_OR_RETURN(json::Value body, code_and_password_body(email, code, password));
  // This is the same exchange as registration; only the path and the data reader differ.
  return answer_text(request_customer_account({.portal_origin = portal_origin,
                                               .project_slug = project_slug,
                                               .path = "auth/reset-password",
                                               .body = std::move(body)},
                                              read_customer_password_reset_result));
}

}  // namespace tavo::customer_account
