#pragma once

#include <string_view>

#include "platform/result.h"

namespace tavo::customer_account {

// Tells the portal how the signed-in customer's usage is charged: `usage_mode` is exactly
// "subscription", "points" or "auto". The portal's data is not kept.
Status set_customer_billing_preference(std::string_view portal_origin, std::string_view project_slug,
                                       std::string_view usage_mode, bool allow_points_fallback);

}  // namespace tavo::customer_account
