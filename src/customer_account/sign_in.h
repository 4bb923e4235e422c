#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "customer_account/customer_session.h"
#include "platform/result.h"

// Signing the customer in and out at the portal, and reading who is signed in.
namespace tavo::customer_account {

inline constexpr const char* kEmailRequiredText = "请输入邮箱。";

// Sends the trimmed e-mail and the password as given; the received session replaces the
// stored one. A failed sign-in leaves the stored session as it was.
Result<CustomerAccountSession> login_customer_account(std::string_view portal_origin, std::string_view project_slug,
                                                      std::string_view email, const std::string& password);

// Deletes the stored session, then tells the portal (whose answer does not matter). Fails
// only when the stored session cannot be read.
Status logout_customer_account(std::string_view portal_origin, std::string_view project_slug);

}  // namespace tavo::customer_account
