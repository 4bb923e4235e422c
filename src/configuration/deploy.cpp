/*
 * Carries out the pending deployment under the client change lock. It takes the deployment from
 * app state and checks the workbench key when asked. It publishes the session key when there is a
 * Codex plan, applies each plan through its adapter, reads every client back, then saves the
 * billing context and the service profile. DeploymentChanges records each step, so any failure
 * before the end undoes what was done. Only after everything is saved are the app-state slots
 * updated that a later rollback relies on.
 */
#include "configuration/deploy.h"

#include <algorithm>
#include <memory>

#include "configuration/apply_result.h"
#include "configuration/key_publication.h"
#include "configuration/read_back.h"
#include "configuration/saved_connection.h"
#include "context.h"
#include "core/change_lock.h"
#include "core/client_paths.h"
#include "customer_account/billing_context_file.h"
#include "telemetry/client_log.h"
#include "workbench/saved_key.h"
#include "workbench/session_lock.h"
#include "workbench/state_folder.h"

namespace tavo::configuration {
namespace {

constexpr const char* kApplied = "配置已写入并回读验证成功。";

// What failed, and that everything this call changed was put back.
std::string undone(std::string_view failed, std::string_view reason) {
  return std::string(failed) + "，已经恢复本次修改：" + std::string(reason);
}

// Pairs a receipt with the adapter that produced it, because only that adapter can roll it back.
struct AppliedChange {
  std::unique_ptr<ClientAdapter> client;  // the adapter that applied it reads it back and undoes it
  ApplyReceipt receipt;
};

// What one call has changed so far, and the way back. Undoing is best effort: a step
// that fails does not stop the others.
struct DeploymentChanges {
  std::optional<KeyPublication> published;  // none: the session environment was not touched
  std::vector<AppliedChange> applied;

  void roll_back_files() const {
    // Rolls back in reverse order of applying; a failed rollback is ignored so that the rest are
    // still tried.
    for (auto change = applied.rbegin(); change != applied.rend(); ++change) {
      (void)change->client->rollback(change->receipt);
    }
  }
  void put_key_back() const {
    if (published) published->put_back();
  }
  void undo() const {
    roll_back_files();
    put_key_back();
  }
};

using WorkbenchPermit = std::optional<workbench::SessionLock::Permit>;

// A deployment planned on the workbench relay must carry the key the workbench saved for
// its signed-in customer; the permit is then held until the call ends.
Result<WorkbenchPermit> check_workbench(const PendingDeployment& deployment) {
  // The workbench check is skipped unless the flag is set and the base is the workbench relay's.
  if (!deployment.check_workbench_key || deployment.profile.api_base != context().settings.workbench_relay_api_base) {
    return WorkbenchPermit{};
  }
  // try_acquire refuses at once while the session is busy instead of waiting. The returned permit
  // is held in apply_pending until it returns.
  WorkbenchPermit permit = workbench::SESSION_LOCK.try_acquire();
  if (!permit) return fail(workbench::kSessionBusyText);
  TAVO_ASSIGN_OR_RETURN(const auto folder, workbench::root());
  TAVO_ASSIGN_OR_RETURN(const auto saved, workbench::configured_key_at(folder));
  // A different saved key means the preview was built for another account or key.
  if (saved.key != deployment.profile.api_key) return fail("账户或调用 Key 已变化，请重新预览配置");
  return permit;
}

bool has_codex_plan(const PendingDeployment& deployment) {
  return std::any_of(deployment.plans.begin(), deployment.plans.end(),
                     [](const core::ChangePlan& plan) { return plan.kind == ClientKind::Codex; });
}

// Plans are applied in order, and any failure undoes the earlier ones and the published key.
// Read-back runs only after every plan is applied, so one failed verification undoes all of them.
Status apply_plans(const PendingDeployment& deployment, DeploymentChanges& changes) {
  for (const auto& plan : deployment.plans) {
    auto client = adapter(plan.kind);
    if (!client) {
      changes.undo();
      return fail(client.error());
    }
    auto receipt = (*client)->apply(plan);
    if (!receipt) {
      changes.undo();
      return fail(undone(std::string(display_name(plan.kind)) + " 配置失败", receipt.error().display()));
    }
    changes.applied.push_back({std::move(*client), std::move(*receipt)});
  }
  for (const auto& change : changes.applied) {
    if (auto verified = verify_read_back(*change.client, deployment.profile); !verified) {
      changes.undo();
      return fail(undone("配置回读验证失败", verified.error().display()));
    }
  }
  return {};
}

Status save_connection(const PendingDeployment& deployment, const DeploymentChanges& changes,
                       const std::optional<BillingContext>& previous_billing) {
  // Billing is saved first; if that fails, only the files and key are put back, since billing was
  // not yet changed.
  if (auto saved = customer_account::save_billing_context(deployment.billing); !saved) {
    changes.undo();
    return fail(undone("保存计费账户失败", saved.error()));
  }
  const core::ServiceProfile& profile = deployment.profile;
  const PersistedServiceProfile persisted{.api_base = profile.api_base,
                                          .api_key = profile.api_key,
                                          .models = profile.models,
                                          .default_model = profile.model,
                                          .project_slug = deployment.billing.project_slug,
                                          .portal_origin = deployment.billing.portal_origin};
  // Undo runs in a fixed order: files first, then billing back to its earlier value or none, then
  // the key.
  if (auto saved = save_service_profile(persisted); !saved) {
    changes.roll_back_files();
    (void)customer_account::restore_billing_context(previous_billing);
    changes.put_key_back();
    return fail(undone("保存兑换连接资料失败", saved.error()));
  }
  return {};
}

Result<std::vector<ApplyResult>> apply_pending(commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  // take consumes the pending deployment, so any later failure needs a new preview.
  TAVO_ASSIGN_OR_RETURN(auto pending, state.pending_deployment.take());
  if (!pending) return fail("修改预览已经失效，请返回上一步重新预览。");
  const PendingDeployment deployment = std::move(*pending);
  TAVO_ASSIGN_OR_RETURN(const WorkbenchPermit permit, check_workbench(deployment));

  DeploymentChanges changes;
  if (has_codex_plan(deployment)) {
    // The key is published before any file is written and only when a Codex plan exists; if
    // publishing fails, no file has been touched.
    TAVO_ASSIGN_OR_RETURN(changes.published, KeyPublication::publish(deployment.profile.api_key));
  }
  TAVO_RETURN_IF_ERROR(apply_plans(deployment, changes));
  // A load that fails is treated as having no earlier billing context.
  auto stored_billing = customer_account::load_billing_context();
  const std::optional<BillingContext> previous_billing =
      stored_billing ? std::optional<BillingContext>(*stored_billing) : std::nullopt;
  TAVO_RETURN_IF_ERROR(save_connection(deployment, changes, previous_billing));

  std::vector<ApplyReceipt> receipts;
  std::vector<ApplyResult> results;
  for (const auto& change : changes.applied) {
    receipts.push_back(change.receipt);
    results.push_back({change.receipt, kApplied});
  }
  // From here the change stands: a poisoned slot loses only what rollback would need.
  TAVO_RETURN_IF_ERROR(state.service_profile.set(deployment.profile));
  TAVO_RETURN_IF_ERROR(state.receipts.set(std::move(receipts)));
  std::optional<SessionKeyChange> key_change;
  if (changes.published) key_change = changes.published->change();
  TAVO_RETURN_IF_ERROR(state.previous_api_key.set(std::move(key_change)));
  // The outer optional is always engaged, so "there was no earlier billing" stays distinct from
  // "nothing was recorded".
  TAVO_RETURN_IF_ERROR(state.previous_billing.set(std::optional<std::optional<BillingContext>>(std::in_place, previous_billing)));
  return results;
}

}  // namespace

Result<json::Ordered> apply_changes(commands::AppState& state) {
  // A failure is logged with its text and returned unchanged.
  auto results = apply_pending(state);
  if (!results) {
    telemetry::client_log("apply_changes 失败：" + results.error());
    return fail(results.error());
  }
  std::string summary;
  json::Ordered answer = json::Ordered::array();
  for (const auto& result : *results) {
    // The log summary reads "name=path; name=path".
    if (!summary.empty()) summary += "; ";
    summary += std::string(display_name(result.receipt.kind)) + "=" + result.receipt.config_path.string();
    answer.push_back(result.to_json());
  }
  telemetry::client_log("apply_changes 成功：" + summary);
  return answer;
}

void register_deploy_commands(commands::CommandTable& table) {
  table.add({"apply_changes", commands::RunsOn::Main,
             [](commands::Invocation& call) -> commands::Answer { return apply_changes(call.state); }});
}

}  // namespace tavo::configuration
