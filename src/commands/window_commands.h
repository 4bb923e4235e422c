#pragma once

#include "commands/command_table.h"

namespace tavo::app {

// A command without a value: null, or the error text.
Answer null_or_error(const Status& status);

// window_control and open_external_url.
void register_shell_commands(CommandTable& table);

}  // namespace tavo::app
