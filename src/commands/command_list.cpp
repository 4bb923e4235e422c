/*
 * Builds the one command table of this build by handing the same table to each module's
 * registration function in turn.
 */
#include "commands/command_table.h"
#include "commands/window_commands.h"
#include "workbench/catalogue/commands.h"
#include "configuration/claude_desktop.h"
#include "clients/claude_desktop_update.h"
#include "clients/claude_update/commands.h"
#include "clients/launch.h"
#include "clients/location.h"
#include "clients/processes.h"
#include "clients/uninstall.h"
#include "codex_accounts/account_commands.h"
#include "clients/codex_localization.h"
#include "configuration/codex_proxy.h"
#include "codex_accounts/sign_in_commands.h"
#include "clients/codex_update.h"
#include "workbench/connection_test.h"
#include "workbench/credential_validation.h"
#include "customer_account/account_commands.h"
#include "configuration/deploy.h"
#include "configuration/detection.h"
#include "workbench/commands.h"
#include "configuration/official_codex.h"
#include "configuration/planning.h"
#include "configuration/rollback.h"
#include "configuration/saved_connection.h"
#include "telemetry/client_health.h"

namespace tavo::commands {

// Each call adds its module's commands through CommandTable::add, which throws std::logic_error
// for a name outside 11 to 33 bytes, a name already added, or a definition with both or neither of
// work and answers_later; a clash between modules therefore throws here, from whichever module
// registers the name second.
CommandTable build_command_table() {
  CommandTable table;
  workbench::catalogue::register_catalogue_commands(table);
  configuration::claude_desktop::register_claude_desktop_commands(table);
  clients::claude_update::register_claude_update_commands(table);
  clients::claude_desktop_update::register_claude_desktop_update_commands(table);
  // The launch commands alone receive an extra argument, clients::saved_relay_key, passed as is to
  // their registration.
  clients::register_client_launch_commands(table, clients::saved_relay_key);
  clients::register_client_location_commands(table);
  clients::register_client_process_commands(table);
  clients::register_client_uninstall_commands(table);
  codex_accounts::register_codex_account_commands(table);
  clients::codex_localization::register_codex_localization_commands(table);
  configuration::register_codex_proxy_commands(table);
  customer_account::register_customer_account_commands(table);
  clients::codex_update::register_codex_update_commands(table);
  codex_accounts::register_codex_sign_in_commands(table);
  workbench::register_connection_test_commands(table);
  workbench::register_credential_commands(table);
  configuration::register_deploy_commands(table);
  configuration::register_detection_commands(table);
  configuration::register_official_codex_commands(table);
  workbench::register_new_workbench_commands(table);
  configuration::register_planning_commands(table);
  configuration::register_rollback_commands(table);
  configuration::register_saved_connection_commands(table);
  register_window_commands(table);
  telemetry::register_telemetry_commands(table);
  // The table owns every definition; Dispatcher keeps a reference to it and spawned tasks keep
  // pointers from find, so the table must outlive them.
  return table;
}

}  // namespace tavo::commands
