#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

namespace tavo::clients {

// What the update checks of the Codex application and of Claude Code answer: the same nine
// keys in the same order.
struct ClientUpdateStatus {
  bool installed = false;
  std::optional<std::string> installation_type;
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  std::string platform = "macos";
  std::string architecture = "x86_64";
  std::string download_url;
  bool available = false;
  std::string detail;
};

json::Ordered to_json(const ClientUpdateStatus& status);

}  // namespace tavo::clients
