#pragma once

#include "commands/command_table.h"

namespace tavo::catalogue {

// The customer portal's catalogue queries: marketplace links, ticker, registration
// reward, support groups and client entries.
void register_catalogue_commands(app::CommandTable& table);

}  // namespace tavo::catalogue
