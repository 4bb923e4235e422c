#pragma once

#include "commands/command_table.h"

namespace tavo::commands {

// window_control and open_external_url.
void register_window_commands(CommandTable& table);

}  // namespace tavo::commands
