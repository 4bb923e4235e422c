/*
 * Undoes configuration changes recorded as apply receipts in the application state, each entry
 * point holding the client change lock. rollback_all and rollback_client replay receipts newest
 * first and then restore the remembered session key (when Codex was involved) and the billing
 * context. clear_client_config instead applies a fresh plan that removes the managed settings and
 * drops that client's receipts. Any failing step returns at once, leaving the later state steps
 * undone.
 */
#include "configuration/rollback.h"

#include <algorithm>
#include <iterator>

#include "configuration/key_publication.h"
#include "configuration/session_key.h"
#include "core/change_lock.h"
#include "core/client_paths.h"
#include "customer_account/billing_context_file.h"

namespace tavo::configuration {
namespace {

Status roll_back(const ApplyReceipt& receipt) {
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(receipt.kind));
  // The adapter's error is passed on as its display text.
  if (auto undone = client->rollback(receipt); !undone) return fail(undone.error().display());
  return {};
}

// Takes the remembered session key change out of its slot and undoes it.
Status put_key_back(commands::AppState& state) {
  // take empties the slot, so a second call finds nothing and restores nothing.
  TAVO_ASSIGN_OR_RETURN(const auto change, state.previous_api_key.take());
  if (change) TAVO_RETURN_IF_ERROR(restore_session_key(*change));
  return {};
}

// Last first: each rollback then finds its file as its own apply left it, so a client
// changed twice (an apply, then a restore) comes back to its content from before both.
Status roll_back_last_first(const std::vector<ApplyReceipt>& receipts) {
  for (auto receipt = receipts.rbegin(); receipt != receipts.rend(); ++receipt) {
    TAVO_RETURN_IF_ERROR(roll_back(*receipt));
  }
  return {};
}

Status put_billing_back(commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const auto previous, state.previous_billing.take());
  // An empty slot is a no-op; only a remembered context is restored.
  if (previous) TAVO_RETURN_IF_ERROR(customer_account::restore_billing_context(*previous));
  return {};
}

// Drops every receipt of the client and leaves the others in their order.
Status forget_receipts_of(ClientKind kind, commands::AppState& state) {
  return state.receipts.with([kind](std::vector<ApplyReceipt>& receipts) {
    std::erase_if(receipts, [kind](const ApplyReceipt& receipt) { return receipt.kind == kind; });
  });
}

}  // namespace

Status rollback_all(commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  // A copy of the receipts; the stored list is cleared only after every rollback succeeded.
  TAVO_ASSIGN_OR_RETURN(const auto receipts, state.receipts.get());
  TAVO_RETURN_IF_ERROR(roll_back_last_first(receipts));
  const bool had_codex = std::any_of(receipts.begin(), receipts.end(),
                                     [](const ApplyReceipt& receipt) { return receipt.kind == ClientKind::Codex; });
  // The session key is restored only when a Codex receipt was among those undone.
  if (had_codex) TAVO_RETURN_IF_ERROR(put_key_back(state));
  // Billing is restored whatever clients were involved.
  TAVO_RETURN_IF_ERROR(put_billing_back(state));
  TAVO_RETURN_IF_ERROR(state.receipts.set({}));
  // The service profile is cleared last, after the receipts.
  return state.service_profile.set(std::nullopt);
}

Status rollback_client(ClientKind kind, commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  // Billing is read before the rollback. A failed load counts as a context that does not belong to
  // this client.
  const auto billing = customer_account::load_billing_context();
  // The billing context is restored only when it prefers this client.
  const bool billing_belongs = billing && billing->preferred_client == kind;
  TAVO_ASSIGN_OR_RETURN(const auto receipts, state.receipts.with([kind](const std::vector<ApplyReceipt>& all) {
    std::vector<ApplyReceipt> of_client;
    std::copy_if(all.begin(), all.end(), std::back_inserter(of_client),
                 [kind](const ApplyReceipt& receipt) { return receipt.kind == kind; });
    return of_client;
  }));
  // A client without receipts fails instead of reporting success.
  if (receipts.empty()) return fail("没有找到这个客户端的本次回滚点。");
  TAVO_RETURN_IF_ERROR(roll_back_last_first(receipts));
  // For Codex, the session key and the service profile are undone as well.
  if (kind == ClientKind::Codex) {
    TAVO_RETURN_IF_ERROR(put_key_back(state));
    TAVO_RETURN_IF_ERROR(state.service_profile.set(std::nullopt));
  }
  if (billing_belongs) TAVO_RETURN_IF_ERROR(put_billing_back(state));
  // Receipts are forgotten only after every undo step succeeded, so a failure keeps them for
  // another call.
  return forget_receipts_of(kind, state);
}

Result<ApplyResult> clear_client_config(ClientKind kind, commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  const std::string name(display_name(kind));
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
  auto inspection = client->inspect();
  if (!inspection) return fail("读取 " + name + " 当前配置失败：" + inspection.error().display());
  // Refused when nothing is managed, so clearing never writes to an unmanaged file.
  if (!inspection->managed) return fail(name + " 当前没有 TAVO 受管配置。");
  auto plan = client->plan_clear();
  if (!plan) return fail("生成清空方案失败：" + plan.error().display());
  auto receipt = client->apply(*plan);
  if (!receipt) return fail("清空 " + name + " 配置失败：" + receipt.error().display());
  // For Codex, the session key is also removed, after the file write.
  if (kind == ClientKind::Codex) TAVO_RETURN_IF_ERROR(persist_user_environment(std::nullopt));
  // Earlier receipts of this client are forgotten, so a later rollback no longer replays them onto
  // the cleared file.
  TAVO_RETURN_IF_ERROR(forget_receipts_of(kind, state));
  return ApplyResult{*receipt, "TAVO 受管配置已清空，其他客户端设置保持不变。"};
}

void register_rollback_commands(commands::CommandTable& table) {
  table.add({"rollback_all", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               return commands::null_or_error(rollback_all(call.state));
             }});
  table.add({"rollback_client", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               return commands::null_or_error(rollback_client(kind, call.state));
             }});
  table.add({"clear_client_config", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               TAVO_ASSIGN_OR_RETURN(const auto cleared, clear_client_config(kind, call.state));
               return cleared.to_json();
             }});
}

}  // namespace tavo::configuration
