#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

// Removing the Codex application: its verified bundles and its localisation entries in
// ~/.codex. The other clients are only stopped and left to the user to remove.
namespace tavo::clients {

struct UninstallOutcome {
  ClientKind kind = ClientKind::Codex;
  std::vector<std::string> removed;  // displayed paths, in removal order
  std::vector<std::string> notes;

  json::Ordered to_json() const;
};

// Ends the client's processes, then for Codex deletes its bundles and localisation
// entries; the account and configuration files in ~/.codex stay.
Result<UninstallOutcome> uninstall_client_blocking(ClientKind kind);

// The names in `codex_dir` beginning "zh-cn-" (valid UTF-8 only), in byte order.
std::vector<std::string> zh_cn_marker_names(const std::filesystem::path& codex_dir);

// Deletes those entries (a symbolic link itself, never what it points to) and answers
// the deleted paths; an entry that cannot be deleted is skipped.
std::vector<std::filesystem::path> clear_codex_zh_cn_markers(const std::filesystem::path& codex_dir);

// uninstall_client.
void register_client_uninstall_commands(commands::CommandTable& table);

}  // namespace tavo::clients
