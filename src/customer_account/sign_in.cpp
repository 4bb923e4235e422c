/*
 * Signs the customer in by posting the credentials and storing the returned session. Signs out by
 * deleting the stored session before telling the portal. Sign-in calls request_customer_account
 * directly, without a token, because no session exists yet.
 */
#include "customer_account/sign_in.h"

#include "customer_account/portal_request.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {

Result<CustomerAccountSession> login_customer_account(std::string_view portal_origin, std::string_view project_slug,
                                                      std::string_view email, const std::string& password) {
  const std::string_view trimmed_email = text::trim(email);
  if (trimmed_email.empty()) return fail(kEmailRequiredText);
  // Any failure returns here with only the message text, before saving, so the previous stored
  // session stays.
  TAVO_ASSIGN_OR_RETURN(CustomerAccountSession session,
                        answer_text(request_customer_account(
                            {.portal_origin = portal_origin,
                             .project_slug = project_slug,
                             .path = "auth/login",
                             .body = json::Value{{"email", trimmed_email}, {"password", password}}},
                            read_customer_account_session)));
  // If saving fails, the caller gets the failure and not the session, even though the portal
  // accepted the sign-in.
  TAVO_RETURN_IF_ERROR(save_customer_session(session));
  return session;
}

Status logout_customer_account(std::string_view portal_origin, std::string_view project_slug) {
  TAVO_ASSIGN_OR_RETURN(const auto stored, load_customer_session());
  // The session is cleared before the request, so a failing portal cannot leave the customer
  // signed in locally.
  clear_customer_session();
  // With no stored session there is no token to revoke, so the portal is not contacted.
  if (!stored) return {};
  // The customer is signed out here, whatever the portal answers.
  (void)request_customer_account({.portal_origin = portal_origin,
                                  .project_slug = project_slug,
                                  .path = "auth/logout",
                                  .token = stored->token},
                                 json::read_any);
  return {};
}

}  // namespace tavo::customer_account
