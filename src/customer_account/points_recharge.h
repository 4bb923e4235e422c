#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::customer_account {

// The portal's report of a redeemed points recharge code; amounts stay texts.
struct CustomerPointsRecharge {
  std::optional<std::string> kind;
  std::optional<std::string> name;
  std::optional<std::string> amount;
  std::optional<std::string> expires_at;
  std::string code_hint;
  std::string added_points;
  std::string balance_after;
  bool replayed = false;  // passed through; nothing depends on it
};

// The optional members first and only when present, then the four required ones.
json::Ordered to_json(const CustomerPointsRecharge& recharge);
Result<CustomerPointsRecharge> read_customer_points_recharge(const json::Value& data);

// Redeems a recharge code (trimmed) for the signed-in customer. Nothing is stored.
Result<CustomerPointsRecharge> recharge_customer_account_points(std::string_view portal_origin,
                                                                std::string_view project_slug, std::string_view code);

}  // namespace tavo::customer_account
