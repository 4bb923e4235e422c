/*
 * Reads the portal's account-session reply into CustomerAccountOverview, writes it back out as
 * ordered JSON for command answers, and fetches it for the signed-in customer.
 * query_customer_account needs a stored session and builds the request path from "session" plus an
 * optional validated wallet cursor. It then gives read_customer_account_overview to
 * request_as_customer as the reader of the reply's data. The small read_* helpers each require all
 * of their fields as strings and stop at the first one that is missing or mistyped, and the
 * to_json overloads write the same keys back in a fixed order.
 */
#include "customer_account/account_overview.h"

#include <algorithm>

#include "customer_account/signed_in_request.h"
#include "platform/json_fields.h"

namespace tavo::customer_account {
namespace {

// A cursor must have exactly this many characters; anything shorter or longer is rejected before
// any request is made.
constexpr std::size_t kWalletCursorLength = 36;

// Checks the length and the character set only, not where the dashes fall: a run of 36 dashes
// passes. Because only hex digits and '-' are accepted, the cursor can be appended to the path
// unescaped without adding another query parameter.
bool is_valid_wallet_cursor(std::string_view cursor) {
  return cursor.size() == kWalletCursorLength && std::ranges::all_of(cursor, [](char c) {
           return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<CustomerWalletOverview> read_wallet(const json::Value& value) {
  CustomerWalletOverview wallet;
  TAVO_ASSIGN_OR_RETURN(wallet.balance, json::required_field(value, "balance", json::read_string));
  TAVO_ASSIGN_OR_RETURN(wallet.reserved_amount, json::required_field(value, "reservedAmount", json::read_string));
  TAVO_ASSIGN_OR_RETURN(wallet.total_amount, json::required_field(value, "totalAmount", json::read_string));
  return wallet;
}

// Unlike a wallet entry, a recharge entry is keyed by entryId and carries a codeHint; every one of
// its six fields is required.
Result<CustomerRechargeEntry> read_recharge_entry(const json::Value& value) {
  CustomerRechargeEntry entry;
  TAVO_ASSIGN_OR_RETURN(entry.entry_id, json::required_field(value, "entryId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.kind, json::required_field(value, "kind", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.delta_amount, json::required_field(value, "deltaAmount", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.balance_after, json::required_field(value, "balanceAfter", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.code_hint, json::required_field(value, "codeHint", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.created_at, json::required_field(value, "createdAt", json::read_string));
  return entry;
}

Result<CustomerWalletEntry> read_wallet_entry(const json::Value& value) {
  CustomerWalletEntry entry;
  TAVO_ASSIGN_OR_RETURN(entry.id, json::required_field(value, "id", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.kind, json::required_field(value, "kind", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.delta_amount, json::required_field(value, "deltaAmount", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.balance_after, json::required_field(value, "balanceAfter", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.created_at, json::required_field(value, "createdAt", json::read_string));
  return entry;
}

json::Ordered to_json(const CustomerWalletOverview& wallet) {
  return {{"balance", wallet.balance}, {"reservedAmount", wallet.reserved_amount}, {"totalAmount", wallet.total_amount}};
}

json::Ordered to_json(const CustomerRechargeEntry& entry) {
  return {{"entryId", entry.entry_id},         {"kind", entry.kind},           {"deltaAmount", entry.delta_amount},
          {"balanceAfter", entry.balance_after}, {"codeHint", entry.code_hint}, {"createdAt", entry.created_at}};
}

json::Ordered to_json(const CustomerWalletEntry& entry) {
  return {{"id", entry.id},
          {"kind", entry.kind},
          {"deltaAmount", entry.delta_amount},
          {"balanceAfter", entry.balance_after},
          {"createdAt", entry.created_at}};
}

// Overload resolution picks the to_json for Item; an empty vector becomes [] rather than null.
template <class Item>
json::Ordered to_json_list(const std::vector<Item>& items) {
  json::Ordered list = json::Ordered::array();
  for (const Item& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace

// Keys are written in a fixed order. billing and walletEntries are left out when absent,
// walletNextCursor is always present and null when absent, and recharges is always an array,
// possibly empty.
json::Ordered to_json(const CustomerAccountOverview& overview) {
  json::Ordered answer = json::Ordered::object();
  if (overview.billing) answer["billing"] = json::Ordered(*overview.billing);
  answer["email"] = overview.email;
  answer["sessionExpiresAt"] = overview.session_expires_at;
  answer["wallet"] = to_json(overview.wallet);
  answer["totalRecharged"] = overview.total_recharged;
  answer["totalRevoked"] = overview.total_revoked;
  answer["recharges"] = to_json_list(overview.recharges);
  if (overview.wallet_entries) answer["walletEntries"] = to_json_list(*overview.wallet_entries);
  answer["walletNextCursor"] = overview.wallet_next_cursor ? json::Ordered(*overview.wallet_next_cursor) : nullptr;
  return answer;
}

Result<CustomerAccountOverview> read_customer_account_overview(const json::Value& data) {
  CustomerAccountOverview overview;
  // billing is read with read_any, so whatever JSON the portal sends is kept as it came.
  TAVO_ASSIGN_OR_RETURN(overview.billing, json::optional_field(data, "billing", json::read_any));
  TAVO_ASSIGN_OR_RETURN(overview.email, json::required_field(data, "email", json::read_string));
  TAVO_ASSIGN_OR_RETURN(overview.session_expires_at, json::required_field(data, "sessionExpiresAt", json::read_string));
  TAVO_ASSIGN_OR_RETURN(overview.wallet, json::required_field(data, "wallet", read_wallet));
  TAVO_ASSIGN_OR_RETURN(overview.total_recharged, json::required_field(data, "totalRecharged", json::read_string));
  TAVO_ASSIGN_OR_RETURN(overview.total_revoked, json::required_field(data, "totalRevoked", json::read_string));
  // A missing list of recharges is an empty one; a null one is a wrong type.
  if (const json::Value* recharges = json::member(data, "recharges")) {
    // Each element goes through read_recharge_entry; one bad entry fails the whole overview.
    TAVO_ASSIGN_OR_RETURN(overview.recharges, json::list_of(read_recharge_entry)(*recharges));
  }
  // A missing walletEntries stays an empty optional, distinct from an empty list, so to_json can
  // omit the key.
  TAVO_ASSIGN_OR_RETURN(overview.wallet_entries,
                        json::optional_field(data, "walletEntries", json::list_of(read_wallet_entry)));
  TAVO_ASSIGN_OR_RETURN(overview.wallet_next_cursor,
                        json::optional_field(data, "walletNextCursor", json::read_string));
  return overview;
}

Result<CustomerAccountOverview> query_customer_account(std::string_view portal_origin, std::string_view project_slug,
                                                       const std::optional<std::string>& wallet_cursor) {
  // The session is required before the cursor is checked, so a signed-out call fails on the
  // session even with a bad cursor.
  TAVO_ASSIGN_OR_RETURN(const CustomerAccountSession session, require_customer_session());
  std::string path = "session";
  if (wallet_cursor) {
    if (!is_valid_wallet_cursor(*wallet_cursor)) return fail("钱包分页参数无效，请刷新后重试。");
    // For a valid cursor c the path becomes "session?walletCursor=" followed by c.
    path += "?walletCursor=" + *wallet_cursor;
  }
  return request_as_customer(session, {.portal_origin = portal_origin, .project_slug = project_slug, .path = path},
                             read_customer_account_overview);
}

}  // namespace tavo::customer_account
