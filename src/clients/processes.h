#pragma once

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

// Whether a client's processes run, and ending them, through the system's `pgrep` and
// `pkill` (exact names, never a process table of our own).
namespace tavo::clients {

// The process names of a client kind, in the order they are stopped and reported.
// "Claude" (Claude Desktop) and "claude" (Claude Code) are different rows.
std::vector<std::string> client_process_names(ClientKind kind);

// True as soon as `pgrep -x` finds one of the names; a pgrep that cannot start finds nothing.
bool any_process_running(const std::vector<std::string>& names);

// Up to three rounds of `pkill -x` per name, each followed by up to ten checks 100 ms
// apart (200 ms more between rounds); fails when something still runs after the third.
Status stop_client_processes(const std::vector<std::string>& names);

struct StopOutcome {
  bool stopped = false;
  std::vector<std::string> remaining;  // in table order

  json::Ordered to_json() const;
};

// Stops the kind's row, waits up to 3 s for it to settle and reports what still runs.
Result<StopOutcome> stop_client_outcome(ClientKind kind);

// is_client_running, stop_client.
void register_client_process_commands(commands::CommandTable& table);

}  // namespace tavo::clients
