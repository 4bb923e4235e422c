#pragma once

#include "commands/command_table.h"

namespace tavo::clients::claude_update {

// check_claude_update, install_or_update_claude.
void register_claude_update_commands(commands::CommandTable& table);

}  // namespace tavo::clients::claude_update
