#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

// What a customer who is not signed in asks of the portal: an e-mail code, a new account
// and a new password. None of them touches the stored session.
namespace tavo::customer_account {

struct CustomerEmailCodeResult {
  std::string email;
  std::string expires_at;  // the portal's notation
  std::int64_t resend_after_seconds = 0;
};

struct RegisteredCustomerAccount {
  std::string account_id;
  std::string email;
};

struct CustomerPasswordResetResult {
  std::string email;
};

json::Ordered to_json(const CustomerEmailCodeResult& result);
json::Ordered to_json(const RegisteredCustomerAccount& account);
json::Ordered to_json(const CustomerPasswordResetResult& result);

// Every member required with its type; other members ignored.
Result<CustomerEmailCodeResult> read_customer_email_code_result(const json::Value& data);
Result<RegisteredCustomerAccount> read_registered_customer_account(const json::Value& data);
Result<CustomerPasswordResetResult> read_customer_password_reset_result(const json::Value& data);

// `purpose` is "register" (also when absent) or "reset", exactly.
Result<CustomerEmailCodeResult> request_customer_email_code(std::string_view portal_origin,
                                                            std::string_view project_slug, std::string_view email,
                                                            const std::optional<std::string>& purpose);

// The e-mail and the code are trimmed; the password goes as given, empty included.
Result<RegisteredCustomerAccount> register_customer_account(std::string_view portal_origin,
                                                            std::string_view project_slug, std::string_view email,
                                                            std::string_view code, const std::string& password);
Result<CustomerPasswordResetResult> reset_customer_account_password(std::string_view portal_origin,
                                                                    std::string_view project_slug,
                                                                    std::string_view email, std::string_view code,
                                                                    const std::string& password);

}  // namespace tavo::customer_account
