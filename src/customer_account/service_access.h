#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

// The service access of a signed-in customer for a project: the gateway key the portal
// issued, held in memory only.
namespace tavo::customer_account {

struct CustomerAccountAccess {
  std::optional<json::Value> selection;  // opaque: passed through, never inspected
  std::string key;
  std::string key_hint;
  std::string model;
  std::string gateway_url;
  std::string expires_at;
  std::string project_slug;
  std::string target_client;  // as the portal names it
};

// All eight keys in declaration order; selection as null when absent.
json::Ordered to_json(const CustomerAccountAccess& access);
Result<CustomerAccountAccess> read_customer_account_access(const json::Value& data);

// Asks the portal for the access; with a selection (null included) the request body is
// {"selection": <it>}, without one the request has no body.
Result<CustomerAccountAccess> customer_service_access(std::string_view portal_origin, std::string_view project_slug,
                                                      std::optional<json::Value> selection);

}  // namespace tavo::customer_account
