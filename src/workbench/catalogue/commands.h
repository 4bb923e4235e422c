#pragma once

#include "commands/command_table.h"

namespace tavo::workbench::catalogue {

// The customer portal's catalogue queries: marketplace links, ticker, registration
// reward, support groups and client entries.
void register_catalogue_commands(commands::CommandTable& table);

}  // namespace tavo::workbench::catalogue
