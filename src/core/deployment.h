#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/billing_context.h"
#include "core/model.h"

namespace tavo {

// The plans of one request, previewed and not yet applied.
struct PendingDeployment {
  core::ServiceProfile profile;
  std::vector<core::ChangePlan> plans;
  BillingContext billing;
  // Planned by plan_changes or configure_new_workbench: applying checks the workbench
  // lock and saved key when the base address is the workbench relay's.
  bool check_workbench_key = false;
};

// The session key as an apply left it: the value it replaced (none: the variable was
// unset), which a rollback puts back, and the value published, so that a rollback puts
// it back only while the variable still holds ours.
struct SessionKeyChange {
  std::optional<std::string> previous;
  std::string published;
  bool operator==(const SessionKeyChange&) const = default;
};

}  // namespace tavo
