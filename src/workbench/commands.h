#pragma once

#include "commands/command_table.h"

namespace tavo::workbench {

// new_workbench_request, which runs any workbench operation, and configure_new_workbench.
void register_new_workbench_commands(commands::CommandTable& table);

}  // namespace tavo::workbench
