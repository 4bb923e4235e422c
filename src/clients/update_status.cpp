/*
 * Turns a ClientUpdateStatus into a JSON object with its nine keys in a fixed order. Each unset
 * optional text is written as JSON null instead of the key being left out.
 */
#include "clients/update_status.h"

namespace tavo::clients {

json::Ordered to_json(const ClientUpdateStatus& status) {
  // For example, an unset current_version gives "currentVersion": null, and "1.2" gives
  // "currentVersion": "1.2".
  const auto optional_text = [](const std::optional<std::string>& text) -> json::Ordered {
    return text ? json::Ordered(*text) : json::Ordered(nullptr);
  };
  return json::Ordered{{"installed", status.installed},
                       {"installationType", optional_text(status.installation_type)},
                       {"currentVersion", optional_text(status.current_version)},
                       {"latestVersion", optional_text(status.latest_version)},
                       {"platform", status.platform},
                       {"architecture", status.architecture},
                       {"downloadUrl", status.download_url},
                       {"available", status.available},
                       {"detail", status.detail}};
}

}  // namespace tavo::clients
