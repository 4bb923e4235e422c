/*
 * Builds the compact account summary for the project named by the saved or inferred billing
 * context. The service access supplies the target client, expiry, model and key hint, and the
 * overview's wallet supplies the available and reserved credits.
 */
#include "customer_account/account_summary.h"

#include "configuration/saved_connection.h"
#include "customer_account/account_overview.h"
#include "customer_account/service_access.h"

namespace tavo::customer_account {

json::Ordered to_json(const AccountSummary& summary) {
  // One empty array, copied into each of the five list keys.
  const json::Ordered empty = json::Ordered::array();
  return {{"targetClient", summary.target_client},
          {"availableCredits", summary.available_credits},
          {"reservedCredits", summary.reserved_credits},
          {"status", "active"},
          {"validUntil", summary.valid_until ? json::Ordered(*summary.valid_until) : json::Ordered(nullptr)},
          {"model", summary.model},
          {"keyHint", summary.key_hint},
          {"packages", empty},
          {"usageHistory", empty},
          {"rechargeHistory", empty},
          {"pricingRules", empty},
          {"clientProductLinks", empty}};
}

Result<AccountSummary> query_account() {
  TAVO_ASSIGN_OR_RETURN(const BillingContext billing, configuration::billing_context_or_inferred());
  // The access query runs before the overview query; a failure in either stops the summary with
  // that error.
  TAVO_ASSIGN_OR_RETURN(CustomerAccountAccess access,
                        customer_service_access(billing.portal_origin, billing.project_slug, std::nullopt));
  TAVO_ASSIGN_OR_RETURN(CustomerAccountOverview overview,
                        query_customer_account(billing.portal_origin, billing.project_slug, std::nullopt));
  // Fields are moved out of the local results, which are not used afterwards.
  return AccountSummary{.target_client = std::move(access.target_client),
                        .available_credits = std::move(overview.wallet.balance),
                        .reserved_credits = std::move(overview.wallet.reserved_amount),
                        .valid_until = std::move(access.expires_at),
                        .model = std::move(access.model),
                        .key_hint = std::move(access.key_hint)};
}

}  // namespace tavo::customer_account
