/*
 * Fetches the gateway access that the portal issues to the signed-in customer, and maps it between
 * JSON and CustomerAccountAccess. customer_service_access requires a stored session, then sends
 * the "access" request through request_as_customer. The reply's data goes through
 * read_customer_account_access, and to_json gives callers every field back, the key included.
 */
#include "customer_account/service_access.h"

#include <utility>

#include "customer_account/signed_in_request.h"
#include "platform/json_fields.h"

namespace tavo::customer_account {

json::Ordered to_json(const CustomerAccountAccess& access) {
  // Selection is written as explicit null, not dropped, so the object's shape never varies.
  return {{"selection", access.selection ? json::Ordered(*access.selection) : json::Ordered(nullptr)},
          {"key", access.key},
          {"keyHint", access.key_hint},
          {"model", access.model},
          {"gatewayUrl", access.gateway_url},
          {"expiresAt", access.expires_at},
          {"projectSlug", access.project_slug},
          {"targetClient", access.target_client}};
}

Result<CustomerAccountAccess> read_customer_account_access(const json::Value& data) {
  CustomerAccountAccess access;
  // Selection is kept as whatever JSON value arrived; every other member must be present and read
  // as a string, or the reply counts as unreadable.
  TAVO_ASSIGN_OR_RETURN(access.selection, json::optional_field(data, "selection", json::read_any));
  TAVO_ASSIGN_OR_RETURN(access.key, json::required_field(data, "key", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.key_hint, json::required_field(data, "keyHint", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.model, json::required_field(data, "model", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.gateway_url, json::required_field(data, "gatewayUrl", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.expires_at, json::required_field(data, "expiresAt", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.project_slug, json::required_field(data, "projectSlug", json::read_string));
  TAVO_ASSIGN_OR_RETURN(access.target_client, json::required_field(data, "targetClient", json::read_string));
  return access;
}

Result<CustomerAccountAccess> customer_service_access(std::string_view portal_origin, std::string_view project_slug,
                                                      std::optional<json::Value> selection) {
  // The session check comes before the request is built, so a signed-out customer gets
  // kNotSignedInText and nothing is sent.
  TAVO_ASSIGN_OR_RETURN(const CustomerAccountSession session, require_customer_session());
  AccountRequest request{.portal_origin = portal_origin, .project_slug = project_slug, .path = "access"};
  if (selection) request.body = json::Value{{"selection", std::move(*selection)}};
  return request_as_customer(session, std::move(request), read_customer_account_access);
}

}  // namespace tavo::customer_account
