#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

// The signed-in customer's account as the portal sees it: wallet, recharges and one page
// of the wallet's ledger. Amounts and times are the portal's texts, carried unchanged.
namespace tavo::customer_account {

struct CustomerWalletOverview {
  std::string balance;
  std::string reserved_amount;
  std::string total_amount;
};

struct CustomerRechargeEntry {
  std::string entry_id;
  std::string kind;
  std::string delta_amount;
  std::string balance_after;
  std::string code_hint;
  std::string created_at;
};

struct CustomerWalletEntry {
  std::string id;
  std::string kind;
  std::string delta_amount;
  std::string balance_after;
  std::string created_at;
};

struct CustomerAccountOverview {
  std::optional<json::Value> billing;  // opaque, passed on as it came
  std::string email;
  std::string session_expires_at;
  CustomerWalletOverview wallet;
  std::string total_recharged;
  std::string total_revoked;
  std::vector<CustomerRechargeEntry> recharges;
  std::optional<std::vector<CustomerWalletEntry>> wallet_entries;
  std::optional<std::string> wallet_next_cursor;
};

// billing (when present), email, sessionExpiresAt, wallet, totalRecharged, totalRevoked,
// recharges, walletEntries (when present), walletNextCursor (null when absent).
json::Ordered to_json(const CustomerAccountOverview& overview);
Result<CustomerAccountOverview> read_customer_account_overview(const json::Value& data);

// One page of the overview; `wallet_cursor` (36 of 0-9, A-F, a-f and "-") asks for a
// later page of the ledger.
Result<CustomerAccountOverview> query_customer_account(std::string_view portal_origin, std::string_view project_slug,
                                                       const std::optional<std::string>& wallet_cursor);

}  // namespace tavo::customer_account
