#pragma once

#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

// A compact summary of the customer's account for the current connection.
namespace tavo::customer_account {

struct AccountSummary {
  std::string target_client;
  std::string available_credits;  // the wallet's texts, unchanged
  std::string reserved_credits;
  std::optional<std::string> valid_until;
  std::string model;
  std::string key_hint;
};

// All twelve keys: status is always "active", validUntil null when absent, and the
// package, usage, recharge, pricing and product-link lists empty (nothing fills them).
json::Ordered to_json(const AccountSummary& summary);

// Reads the billing context, then the service access and then the overview of its
// project, one after the other; the first failure is the answer.
Result<AccountSummary> query_account();

}  // namespace tavo::customer_account
