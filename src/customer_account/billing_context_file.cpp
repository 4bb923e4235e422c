/*
 * Keeps the billing context (project slug, portal origin, preferred client) in account.json under
 * the app state folder, written and read through atomic_file. Loading turns a read error, a
 * missing file and a quarantined file into failures with distinct messages, and replaces a renamed
 * project slug with its current one. load_or_infer_billing_context falls back to inferring a
 * context from the clients' saved request addresses. It saves what it infers, so later loads find
 * it.
 */
#include "customer_account/billing_context_file.h"

#include <array>

#include "configuration/workbench_gateway.h"
#include "context.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/json_fields.h"

namespace tavo::customer_account {
namespace {

// The portal a saved connection's request address belongs to.
std::string portal_origin_of_request_address(std::string_view address) {
  // A prefix match only: an address starting with the test origin, or with the loopback origin
  // followed by "/v1", maps to the test portal, and every other address maps to production.
  const Settings& settings = context().settings;
  const std::string loopback_api = std::string(configuration::workbench_gateway::kLoopbackOrigin) + "/v1";
  if (address.starts_with(settings.portal_test_origin) || address.starts_with(loopback_api)) {
    return settings.portal_test_origin;
  }
  return settings.portal_production_origin;
}

Result<BillingContext> infer_billing_context(const SavedRequestAddress& saved_request_address) {
  // Clients are tried in this order; the first whose address lookup succeeds wins, and a lookup
  // error is treated like no address. The project slug becomes that client's id.
  constexpr std::array kInferenceOrder = {ClientKind::Codex, ClientKind::WorkBuddy, ClientKind::Claude};
  for (const ClientKind client : kInferenceOrder) {
    auto address = saved_request_address(client);
    if (!address) continue;
    BillingContext inferred{.project_slug = std::string(client_id(client)),
                            .portal_origin = portal_origin_of_request_address(*address),
                            .preferred_client = client};
    // A failure to save ends the inference with that error instead of returning the unsaved
    // context.
    TAVO_RETURN_IF_ERROR(save_billing_context(inferred));
    return inferred;
  }
  return fail(kNoBillingContextText);
}

}  // namespace

json::Ordered to_json(const BillingContext& billing) {
  return {{"projectSlug", billing.project_slug},
          {"portalOrigin", billing.portal_origin},
          {"preferredClient", client_id(billing.preferred_client)}};
}

Result<BillingContext> read_billing_context(const json::Value& document) {
  BillingContext billing;
  TAVO_ASSIGN_OR_RETURN(billing.project_slug, json::required_field(document, "projectSlug", json::read_string));
  TAVO_ASSIGN_OR_RETURN(billing.portal_origin, json::required_field(document, "portalOrigin", json::read_string));
  TAVO_ASSIGN_OR_RETURN(billing.preferred_client, json::required_field(document, "preferredClient", read_client_kind));
  return billing;
}

Result<std::filesystem::path> billing_context_path() {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path folder, platform::app_state_dir());
  return folder / "account.json";
}

Result<BillingContext> load_billing_context() {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path path, billing_context_path());
  auto outcome = atomic_file::read_json<BillingContext>(path, read_billing_context);
  if (!outcome) return fail("读取计费账户失败：" + outcome.error().message);
  if (outcome->missing()) return fail(kNoBillingContextText);
  // The message includes where the unreadable file was set aside.
  if (const auto* set_aside = outcome->quarantined()) {
    return fail("计费账户信息已损坏，原文件保留在 " + set_aside->string() + "，请重新完成一次客户端配置。");
  }
  BillingContext billing = *outcome->value();
  if (auto current = configuration::workbench_gateway::renamed_project_slug(billing.project_slug)) {
    billing.project_slug = std::string(*current);
    // The next read finds the current slug; a failed re-save only repeats the rename then.
    (void)save_billing_context(billing);
  }
  return billing;
}

Status save_billing_context(const BillingContext& billing) {
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path path, billing_context_path());
  auto saved = atomic_file::write_json(path, to_json(billing));
  if (!saved) return fail("保存账户信息失败：" + saved.error().message);
  return {};
}

Status restore_billing_context(std::optional<BillingContext> previous) {
  if (previous) return save_billing_context(*previous);
  TAVO_ASSIGN_OR_RETURN(const std::filesystem::path path, billing_context_path());
  auto removed = atomic_file::remove(path);
  if (!removed) return fail("恢复计费账户失败：" + removed.error().message);
  return {};
}

Result<BillingContext> load_or_infer_billing_context(const SavedRequestAddress& saved_request_address) {
  // Any failure of the load, a corrupt file as well as a missing one, leads to inference, which
  // then writes over account.json.
  if (auto stored = load_billing_context()) return stored;
  return infer_billing_context(saved_request_address);
}

}  // namespace tavo::customer_account
