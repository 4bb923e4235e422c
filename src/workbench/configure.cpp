/*
 * Plans a client on the workbench relay without waiting for SESSION_LOCK. It fails at once with
 * the busy text when the lock is taken, then loads the saved key from the state folder and
 * requires the model to be one of that key's models. The profile takes the key and models from the
 * saved key, and the relay base and portal origin from the settings. The client's backup folder
 * name serves as both project slug and target client. Planning is left to plan_changes_inner with
 * the workbench key check on.
 */
#include "workbench/configure.h"

#include <algorithm>
#include <string>

#include "configuration/planning.h"
#include "configuration/service_profile.h"
#include "context.h"
#include "workbench/saved_key.h"
#include "workbench/session_lock.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {

Result<json::Ordered> configure_new_workbench(ClientKind client, std::string_view model, commands::AppState& state) {
  // The permit lives until the function returns, so no workbench request can start while planning
  // runs.
  const auto permit = SESSION_LOCK.try_acquire();
  if (!permit) return fail(kSessionBusyText);
  TAVO_ASSIGN_OR_RETURN(const auto folder, root());
  TAVO_ASSIGN_OR_RETURN(const SavedKey saved, configured_key_at(folder));
  // The model must match an entry exactly; an empty model list refuses every model.
  if (std::ranges::find(saved.models, model) == saved.models.end()) return fail("所选模型不在当前 Key 的许可范围");

  const Settings& settings = context().settings;
  // One short name fills both project_slug and target_client in the profile.
  const std::string short_name(backup_folder_name(client));
  const configuration::ServiceProfile profile{.api_key = saved.key,
                                              .api_base = settings.workbench_relay_api_base,
                                              .models = saved.models,
                                              .model = std::string(model),
                                              .status = "active",
                                              .project_slug = short_name,
                                              .portal_origin = settings.new_workbench_origin,
                                              .target_client = short_name};
  return configuration::plan_changes_inner(profile, {client}, state, /*check_workbench_key=*/true);
}

}  // namespace tavo::workbench
