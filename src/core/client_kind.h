#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo {

// The clients the system configures, in the order the system enumerates them.
enum class ClientKind : std::uint8_t { Codex = 0, WorkBuddy = 1, Claude = 2, ClaudeCode = 3 };

inline constexpr std::array<ClientKind, 4> kAllClientKinds = {ClientKind::Codex, ClientKind::WorkBuddy,
                                                              ClientKind::Claude, ClientKind::ClaudeCode};

// "codex", "workbuddy", "claude", "claude-code": the only form that leaves the process.
std::string_view client_id(ClientKind kind);
// "Codex", "WorkBuddy", "Claude Desktop", "Claude Code": what users see.
std::string_view display_name(ClientKind kind);
// "Codex", "WorkBuddy", "Claude", "ClaudeCode": what log lines print.
std::string_view debug_name(ClientKind kind);
// The backup folder's name: Claude Desktop and Claude Code share "claude".
std::string_view backup_folder_name(ClientKind kind);

std::optional<ClientKind> client_kind_from_id(std::string_view id);

// Reads an id string (or the one-member object form {"<id>": null}); the error is the
// JSON reader's unknown-variant or invalid-type description.
Result<ClientKind> read_client_kind(const json::Value& value);
Result<std::vector<ClientKind>> read_client_kind_list(const json::Value& value);

inline json::Value to_json(ClientKind kind) { return std::string(client_id(kind)); }

}  // namespace tavo
