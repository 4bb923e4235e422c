#pragma once

#include <string_view>

#include "commands/app_state.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tavo::workbench {

// Plans `client` on the workbench relay with the key the workbench stored, for a model of
// that key's range, as the pending deployment; answers the previews. Never waits for
// SESSION_LOCK, writes no file and uses no network.
Result<json::Ordered> configure_new_workbench(ClientKind client, std::string_view model, commands::AppState& state);

}  // namespace tavo::workbench
