/*
 * Builds the single table of commands the app answers by calling each feature area's registration
 * function on it in turn. What each command does, and on which thread it runs, is decided by those
 * registrations, not here.
 */
#include "app/command_table.h"
#include "app/shell_commands.h"
#include "catalogue/catalogue_commands.h"
#include "claude_desktop.h"
#include "claude_desktop_update.h"
#include "claude_update/commands.h"
#include "client_launch.h"
#include "client_location.h"
#include "client_process.h"
#include "client_uninstall.h"
#include "codex_account_commands.h"
#include "codex_localization.h"
#include "codex_proxy.h"
#include "codex_sign_in_commands.h"
#include "codex_update.h"
#include "connection_test.h"
#include "credential_validation.h"
#include "customer_account/account_commands.h"
#include "deploy.h"
#include "detection.h"
#include "new_workbench/commands.h"
#include "official_codex.h"
#include "planning.h"
#include "rollback.h"
#include "saved_connection.h"
#include "telemetry/client_health.h"

namespace tavo::app {

// Builds and returns a fresh table on each call.
CommandTable build_command_table() {
  CommandTable table;
  catalogue::register_catalogue_commands(table);
  claude_desktop::register_claude_desktop_commands(table);
  claude_update::register_claude_update_commands(table);
  claude_desktop_update::register_claude_desktop_update_commands(table);
  // The only registration given an extra argument: saved_relay_key is passed through to the launch
  // commands.
  register_client_launch_commands(table, saved_relay_key);
  register_client_location_commands(table);
  register_client_process_commands(table);
  register_client_uninstall_commands(table);
  register_codex_account_commands(table);
  codex_localization::register_codex_localization_commands(table);
  register_codex_proxy_commands(table);
  customer_account::register_customer_account_commands(table);
  codex_update::register_codex_update_commands(table);
  register_codex_sign_in_commands(table);
  register_connection_test_commands(table);
  register_credential_commands(table);
  register_deploy_commands(table);
  register_detection_commands(table);
  register_official_codex_commands(table);
  new_workbench::register_new_workbench_commands(table);
  register_planning_commands(table);
  register_rollback_commands(table);
  register_saved_connection_commands(table);
  register_shell_commands(table);
  telemetry::register_telemetry_commands(table);
  return table;
}

}  // namespace tavo::app
