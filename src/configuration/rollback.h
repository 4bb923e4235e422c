#pragma once

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "configuration/apply_result.h"

// Takes back what the configuration commands did: the recorded changes (all, or one
// client's) with the session key and billing context from before the last apply, or a
// client's managed settings whether or not this run made them.
namespace tavo::configuration {

// Undoes every recorded change, last first. A failed rollback stops and keeps every
// receipt, so the command can be called again; a file changed by another program since
// its apply is left as it is, and clearing is then the way out. The session key goes
// back only while it still holds the key that the last apply published.
Status rollback_all(commands::AppState& state);

// Undoes the client's recorded changes, last first, which brings back its content from
// before all of them, and forgets all its receipts.
Status rollback_client(ClientKind kind, commands::AppState& state);

// Removes our managed settings from the client's file as a new change (with its own
// backup copy); not recorded for rollback.
Result<ApplyResult> clear_client_config(ClientKind kind, commands::AppState& state);

// rollback_all, rollback_client and clear_client_config.
void register_rollback_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
