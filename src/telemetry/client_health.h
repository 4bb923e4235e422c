#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "telemetry/event.h"

namespace tavo::commands {
class CommandTable;
}

// Client health events: the page reports how its own operations went. It names an
// operation from a fixed list, and a fixed English text stands in for its message, so
// no free text of the page reaches telemetry.
namespace tavo::telemetry {

inline constexpr const char* kUnsupportedOperationText = "Unsupported client health operation";
inline constexpr const char* kInvalidHealthEventText = "Invalid client health event";

struct ClientEventInput {
  std::string stage;
  std::string outcome;
  std::string operation;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::uint64_t> elapsed_ms;
  std::optional<bool> fatal;
};

// Exactly the seven keys (or an array of the seven values in order); unknown keys and
// wrong types are refused.
Result<ClientEventInput> read_client_event_input(const json::Value& document);

// The scrubbed event, or one of the two refusal texts above.
Result<TelemetryEvent> client_event(ClientEventInput input);

// record_client_event.
void register_telemetry_commands(commands::CommandTable& table);

}  // namespace tavo::telemetry
