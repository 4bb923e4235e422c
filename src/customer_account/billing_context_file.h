#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/billing_context.h"
#include "platform/json.h"
#include "platform/result.h"

// The billing context of the last applied connection, kept in
// <app data>/TAVO Rizezod/account.json. Every call reads the file anew.
namespace tavo::customer_account {

inline constexpr const char* kNoBillingContextText = "尚未保存计费账户，请先完成一次客户端配置。";

// {"projectSlug", "portalOrigin", "preferredClient"} in this order.
json::Ordered to_json(const BillingContext& billing);
// Every key required; preferredClient one of the four client ids; other keys ignored.
Result<BillingContext> read_billing_context(const json::Value& document);

Result<std::filesystem::path> billing_context_path();

// The stored context. A legacy project slug is replaced by its current one and the file
// saved again (a failure of that save is ignored).
Result<BillingContext> load_billing_context();
Status save_billing_context(const BillingContext& billing);
// Puts a previous context back, or deletes the file when there was none.
Status restore_billing_context(std::optional<BillingContext> previous);

// The full request address of a client's saved connection (the client configuration
// core's saved profile), or why there is none.
using SavedRequestAddress = std::function<Result<std::string>(ClientKind)>;

// The stored context, else one inferred from the first of Codex, WorkBuddy and Claude
// Desktop that has a saved connection, and saved.
Result<BillingContext> load_or_infer_billing_context(const SavedRequestAddress& saved_request_address);

}  // namespace tavo::customer_account
