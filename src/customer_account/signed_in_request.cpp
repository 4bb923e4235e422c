/*
 * Turns a missing stored session into the not-signed-in text; a load error passes through
 * unchanged.
 */
#include "customer_account/signed_in_request.h"

namespace tavo::customer_account {

Result<CustomerAccountSession> require_customer_session() {
  TAVO_ASSIGN_OR_RETURN(auto stored, load_customer_session());
  if (!stored) return fail(kNotSignedInText);
  return std::move(*stored);
}

}  // namespace tavo::customer_account
