#include "core/client_adapter.h"

#include "core/filesystem.h"

#include <vector>

namespace tavo {
namespace {

// The components that name the file: "." after the first component and the empty
// element of a trailing separator say nothing, ".." is kept (links make it meaningful).
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (!parts.empty() && (part == "." || part.empty())) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool ClientAdapter::owns(ClientKind plan_kind, const std::filesystem::path& config_path) const {
  return plan_kind == kind() && components(config_path) == components(paths().config_path);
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
