#pragma once

#include "commands/app_state.h"
#include "commands/command_table.h"

// Writes the pending deployment into the client files, reads every client back, and only
// then makes the change durable (billing context, saved connection, what a rollback
// needs). Any failure undoes everything the call did.
namespace tavo::configuration {

// The results, one per applied client, or the one text that says what failed and that
// the change was undone. Consumes the pending deployment either way; writes one client
// log line. Runs under the client change lock, undo included.
Result<json::Ordered> apply_changes(commands::AppState& state);

// apply_changes.
void register_deploy_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
