#pragma once

#include "commands/command_table.h"

namespace tavo::claude_update {

// check_claude_update, install_or_update_claude.
void register_claude_update_commands(app::CommandTable& table);

}  // namespace tavo::claude_update
