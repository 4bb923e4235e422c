#include "core/client_adapter.h"

#include "core/filesystem.h"

namespace tavo {

bool ClientAdapter::owns(ClientKind plan_kind, const std::filesystem::path& config_path) const {
  // Paths compare component by component, not as texts.
  return plan_kind == kind() && config_path == paths().config_path;
}

CoreResult<ApplyReceipt> ClientAdapter::apply(const core::ChangePlan& plan) const {
  if (!owns(plan.kind, plan.config_path)) return std::unexpected(CoreError::plan_mismatch());
  return core::filesystem::apply(plan);
}

CoreResult<void> ClientAdapter::rollback(const ApplyReceipt& receipt) const {
  if (!owns(receipt.kind, receipt.config_path)) return std::unexpected(CoreError::plan_mismatch());
  return core::filesystem::rollback(receipt);
}

}  // namespace tavo
