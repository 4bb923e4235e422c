#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/client_kind.h"
#include "platform/result.h"

// Starting a client through the system's `open`, after bringing the relay key in the
// user's launch environment in line with the Codex configuration.
namespace tavo::clients {

// What `open` gets to start one client, and what a restart ends first.
struct ClientLaunchTarget {
  std::vector<std::string> open_args;
  std::vector<std::string> process_names;
};

// From the detected executable: "-a <bundle>" (or "-a <display name>" when none was
// found) for the applications, "-a Terminal <claude>" for Claude Code, which cannot be
// started without its executable.
Result<ClientLaunchTarget> client_launch_target(ClientKind kind,
                                                const std::optional<std::filesystem::path>& executable);

// The relay key of the client's saved connection; an error when there is none or it
// cannot be read. Launching Codex treats an error as "no saved connection".
using SavedRelayKey = std::function<Result<std::string>(ClientKind)>;

// The key of the saved connection (service-profile.json), normalised for the kind.
Result<std::string> saved_relay_key(ClientKind kind);
// Never any saved key: launches that must not read the saved connection (tests).
Result<std::string> no_saved_relay_key(ClientKind kind);

// Launches the client, first ending its processes when `restart` is set, and watches the
// `open` it started for up to 48 × 25 ms.
Status launch_client_command(ClientKind kind, commands::AppState& state, bool restart, const SavedRelayKey& saved_key);

// The page's launch: restarts Codex only, and logs a failure to the client log.
Status launch_client(ClientKind kind, commands::AppState& state, const SavedRelayKey& saved_key);

// launch_client, restart_client.
void register_client_launch_commands(commands::CommandTable& table, SavedRelayKey saved_key);

}  // namespace tavo::clients
