#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

// Tells the page, for Codex, WorkBuddy and Claude Desktop, whether each is installed and
// whether it is configured.
namespace tavo::configuration {

struct DetectedClient {
  ClientKind kind;
  bool installed = false;
  bool configured = false;
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> executable_path;
  std::string detail;
  std::optional<std::string> provider;
  std::optional<std::string> api_base;
  std::optional<std::string> key_hint;
  std::vector<std::string> models;

  // The twelve members in the page's order.
  json::Ordered to_json() const;
};

// One row per client in the order Codex, WorkBuddy, Claude; the first failure ends it.
Result<std::vector<DetectedClient>> detect_clients_blocking();

void register_detection_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
