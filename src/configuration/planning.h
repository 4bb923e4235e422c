#pragma once

#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "configuration/service_profile.h"
#include "core/model.h"

// Turns a request to connect one client to a relay into a preview, and keeps the planned
// change, unapplied, as the application state's pending deployment. Writes no file.
namespace tavo::configuration {

// The client a project's target client name stands for: exactly "codex", "workbuddy" or
// "claude"; any other name is refused with the text the page shows.
Result<ClientKind> target_client_kind(std::string_view name);

// The preview record of a plan: clientId, clientName, configPath, backupPath, actions,
// restartRequired.
json::Ordered preview_plan(ClientKind kind, const core::ChangePlan& plan);

// Plans the profile for the selected clients (exactly the profile's target) and, on
// success only, replaces the pending deployment. Answers the previews in plan order.
Result<json::Ordered> plan_changes_inner(const ServiceProfile& profile, const std::vector<ClientKind>& selected,
                                         commands::AppState& state, bool check_workbench_key);

// The page's request: checked, turned into a profile of the tool's own project and
// planned without the workbench check. Failures after the first checks are logged.
Result<json::Ordered> apply_client_config(const ClientConfigInput& input, commands::AppState& state);

// plan_changes and apply_client_config.
void register_planning_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
