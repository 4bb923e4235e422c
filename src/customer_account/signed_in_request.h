#pragma once

#include <utility>

#include "customer_account/customer_session.h"
#include "customer_account/portal_request.h"
#include "platform/result.h"

// The account requests made in the name of the stored customer session.
namespace tavo::customer_account {

inline constexpr const char* kNotSignedInText = "尚未登录账户。";

// The stored session; kNotSignedInText when the customer is signed out.
Result<CustomerAccountSession> require_customer_session();

// The request with the session's token. When the portal says the session is no longer
// valid, the stored session is deleted before the failure's text is answered.
template <class ReadData>
auto request_as_customer(const CustomerAccountSession& session, AccountRequest request, ReadData&& read_data) {
  request.token = session.token;
  auto answered = request_customer_account(request, std::forward<ReadData>(read_data));
  if (!answered && invalidates_session(answered.error())) clear_customer_session();
  return answer_text(std::move(answered));
}

}  // namespace tavo::customer_account
