#pragma once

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

}  // namespace tavo
