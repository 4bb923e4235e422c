/*
 * Checks the usage mode, then sends the billing preference to the portal's billing-preference path
 * as the signed-in customer. The data in the reply is discarded.
 */
#include "customer_account/billing_preference.h"

#include <array>
#include <algorithm>

#include "customer_account/signed_in_request.h"
#include "platform/json_fields.h"

namespace tavo::customer_account {
namespace {

constexpr std::array<std::string_view, 3> kUsageModes = {"subscription", "points", "auto"};

}  // namespace

Status set_customer_billing_preference(std::string_view portal_origin, std::string_view project_slug,
                                       std::string_view usage_mode, bool allow_points_fallback) {
  // An exact, case-sensitive match; the check comes first, so a bad mode fails without reading the
  // session file.
  if (std::ranges::find(kUsageModes, usage_mode) == kUsageModes.end()) return fail("使用方式无效");
  TAVO_ASSIGN_OR_RETURN(const CustomerAccountSession session, require_customer_session());
  // read_any accepts whatever data the portal answers with, so only the request's success or
  // failure reaches the caller.
  TAVO_RETURN_IF_ERROR(request_as_customer(
      session,
      {.portal_origin = portal_origin,
       .project_slug = project_slug,
       .path = "billing-preference",
       .body = json::Value{{"allowPointsFallback", allow_points_fallback}, {"usageMode", usage_mode}}},
      json::read_any));
  return {};
}

}  // namespace tavo::customer_account
