#pragma once

#include "app/command_table.h"

namespace tavo::app {

// window_control and open_external_url.
void register_shell_commands(CommandTable& table);

}  // namespace tavo::app
