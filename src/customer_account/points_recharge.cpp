/*
 * Redeems a points recharge code for the signed-in customer and converts the portal's report
 * between JSON and CustomerPointsRecharge. The recharge function trims the code, requires a stored
 * session, then sends {"code": ...} through request_as_customer, which reads the reply's data with
 * read_customer_points_recharge. to_json writes the result back out for the caller.
 */
#include "customer_account/points_recharge.h"

#include "customer_account/signed_in_request.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {

json::Ordered to_json(const CustomerPointsRecharge& recharge) {
  json::Ordered answer = json::Ordered::object();
  // An absent optional member is left out of the object, not written as null.
  if (recharge.kind) answer["kind"] = *recharge.kind;
  if (recharge.name) answer["name"] = *recharge.name;
  if (recharge.amount) answer["amount"] = *recharge.amount;
  if (recharge.expires_at) answer["expiresAt"] = *recharge.expires_at;
  answer["codeHint"] = recharge.code_hint;
  answer["addedPoints"] = recharge.added_points;
  answer["balanceAfter"] = recharge.balance_after;
  answer["replayed"] = recharge.replayed;
  return answer;
}

Result<CustomerPointsRecharge> read_customer_points_recharge(const json::Value& data) {
  CustomerPointsRecharge recharge;
  TAVO_ASSIGN_OR_RETURN(recharge.kind, json::optional_field(data, "kind", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.name, json::optional_field(data, "name", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.amount, json::optional_field(data, "amount", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.expires_at, json::optional_field(data, "expiresAt", json::read_string));
  // A failed read of any required member makes the whole envelope unreadable, and
  // request_customer_account then answers unreadable_reply with the HTTP status instead of the
  // portal's data or refusal.
  TAVO_ASSIGN_OR_RETURN(recharge.code_hint, json::required_field(data, "codeHint", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.added_points, json::required_field(data, "addedPoints", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.balance_after, json::required_field(data, "balanceAfter", json::read_string));
  TAVO_ASSIGN_OR_RETURN(recharge.replayed, json::required_field(data, "replayed", json::read_bool));
  return recharge;
}

Result<CustomerPointsRecharge> recharge_customer_account_points(std::string_view portal_origin,
                                                                std::string_view project_slug, std::string_view code) {
  // A code of only whitespace is refused here, before the session is loaded or anything is sent; a
  // code such as "  X1 " goes out as "X1".
  const std::string_view trimmed_code = text::trim(code);
  if (trimmed_code.empty()) return fail("请输入积分充值码。");
  // The input check comes first, so an empty code is reported even when the customer is signed
  // out.
  TAVO_ASSIGN_OR_RETURN(const CustomerAccountSession session, require_customer_session());
  return request_as_customer(session,
                             {.portal_origin = portal_origin,
                              .project_slug = project_slug,
                              .path = "recharge",
                              .body = json::Value{{"code", trimmed_code}}},
                             read_customer_points_recharge);
}

}  // namespace tavo::customer_account
