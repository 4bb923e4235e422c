/*
 * Links a local service key to the signed-in customer's account through the portal's link path,
 * then reads back the key hint and whether the key was already linked.
 */
#include "customer_account/key_link.h"

#include "customer_account/signed_in_request.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {

json::Ordered to_json(const CustomerKeyLink& link) {
  return {{"keyHint", link.key_hint}, {"alreadyLinked", link.already_linked}};
}

Result<CustomerKeyLink> read_customer_key_link(const json::Value& data) {
  CustomerKeyLink link;
  TAVO_ASSIGN_OR_RETURN(link.key_hint, json::required_field(data, "keyHint", json::read_string));
  // alreadyLinked must be a JSON boolean; any other type fails the read.
  TAVO_ASSIGN_OR_RETURN(link.already_linked, json::required_field(data, "alreadyLinked", json::read_bool));
  return link;
}

Result<CustomerKeyLink> link_customer_account_key(std::string_view portal_origin, std::string_view project_slug,
                                                  std::string_view customer_key) {
  // The key is trimmed before the empty check and sent trimmed: "  k " is sent as "k". A key of
  // only spaces fails before the session is loaded.
  const std::string_view key = text::trim(customer_key);
  if (key.empty()) return fail("本机还没有可绑定的服务密钥，请先兑换或配置客户端。");
  TAVO_ASSIGN_OR_RETURN(const CustomerAccountSession session, require_customer_session());
  return request_as_customer(session,
                             {.portal_origin = portal_origin,
                              .project_slug = project_slug,
                              .path = "link",
                              .body = json::Value{{"customerKey", key}}},
                             read_customer_key_link);
}

}  // namespace tavo::customer_account
