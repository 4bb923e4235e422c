#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "platform/json.h"
#include "platform/result.h"

// Connects Claude Desktop through a gateway profile of ours in each of its configuration
// libraries, marked as applied in the library's _meta.json; disabling gives the applied
// mark back to the profile that held it before.
namespace tavo::configuration::claude_desktop {

inline constexpr std::string_view kEntryName = "CorvelSkiffwell";

// One configuration library: <root>/configLibrary and its index _meta.json.
struct ConfigRoot {
  std::filesystem::path root;
  std::filesystem::path library;
  std::filesystem::path meta;
};

struct ClaudeDesktopStatus {
  bool installed = false;   // a library was found
  bool configured = false;  // a library holds our profile as a JSON object
  bool applied = false;     // that library's index applies our profile
  std::optional<std::string> gateway;
  std::vector<std::string> models;

  json::Ordered to_json() const;
};

// The libraries that exist: Claude-3p, then Claude, in the application-data folder, in
// XDG_CONFIG_HOME (else ~/.config), and under its Packages/Claude_* entries.
std::vector<ConfigRoot> config_roots();

// Writes the profile and applies it in every library; the profile files written.
Result<std::vector<std::filesystem::path>> apply(std::string_view base_url, std::string_view api_key,
                                                 const std::vector<std::string>& models);

ClaudeDesktopStatus status();

// Removes our profile and entry from every library and restores the previous mark.
Status disable();

// The index as an object; empty when it cannot be read, parsed or is no object.
json::Value read_meta(const std::filesystem::path& meta);

void register_claude_desktop_commands(commands::CommandTable& table);

}  // namespace tavo::configuration::claude_desktop
