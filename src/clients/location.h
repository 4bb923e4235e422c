#pragma once

#include <string_view>

#include "commands/command_table.h"
#include "core/client_kind.h"
#include "platform/result.h"

// Shows a client's configuration folder, or the folder holding its installation, through
// the system's `open`.
namespace tavo::clients {

// `location` is "configuration" or "installation" (exactly). Succeeds once `open` started.
Status open_client_location(ClientKind kind, std::string_view location);

// open_client_location.
void register_client_location_commands(commands::CommandTable& table);

}  // namespace tavo::clients
