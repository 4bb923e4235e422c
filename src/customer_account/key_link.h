#pragma once

#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::customer_account {

struct CustomerKeyLink {
  std::string key_hint;  // masked, for display
  bool already_linked = false;
};

json::Ordered to_json(const CustomerKeyLink& link);
// Both members required with their types; other members ignored.
Result<CustomerKeyLink> read_customer_key_link(const json::Value& data);

// Links a service key of this machine (trimmed) to the signed-in customer's account.
Result<CustomerKeyLink> link_customer_account_key(std::string_view portal_origin, std::string_view project_slug,
                                                  std::string_view customer_key);

}  // namespace tavo::customer_account
