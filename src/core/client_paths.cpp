/*
 * Decides, for each ClientKind, where its config and backups live, which install locations to
 * probe, and which adapter class handles it. paths builds a ClientPaths from the user home and the
 * local app-data folder and fills in its install candidates. adapter wraps those paths in the
 * matching ClientAdapter subclass. System-wide locations go through the installed context, so a
 * test context can point them at another root.
 */
#include "core/client_paths.h"

#include <algorithm>

#include "clients/codex_update.h"
#include "context.h"
#include "core/claude.h"
#include "core/claude_desktop.h"
#include "core/codex.h"
#include "core/install_probe.h"
#include "core/workbuddy.h"
#include "platform/folders.h"

namespace tavo {
namespace {

// Goes through context().system_path, so a context with another system_root redirects every
// absolute candidate.
std::filesystem::path system(std::string_view absolute) { return context().system_path(absolute); }

std::vector<std::filesystem::path> keep_if(std::vector<std::filesystem::path> candidates,
                                           bool (*keep)(const std::filesystem::path&)) {
  // Filters a copy and keeps the order, so the most preferred candidate that survives is still
  // first.
  std::erase_if(candidates, [keep](const std::filesystem::path& candidate) { return !keep(candidate); });
  return candidates;
}

// Drops the nullopt entries that in_home yields when there is no absolute home.
std::vector<std::filesystem::path> present(std::initializer_list<std::optional<std::filesystem::path>> candidates) {
  std::vector<std::filesystem::path> kept;
  for (const auto& candidate : candidates) {
    if (candidate) kept.push_back(*candidate);
  }
  return kept;
}

bool exists_following_links(const std::filesystem::path& path) {
  // A named function rather than a lambda, so that it can be passed through keep_if's plain
  // function-pointer parameter.
  return core::exists_as(path, core::InstallForm::AnyEntry);
}

}  // namespace

std::vector<std::filesystem::path> client_install_candidates(ClientKind kind) {
  // Without an absolute home the per-user candidates are left out: a relative one would
  // name a path under the working folder, which uninstall could delete.
  const auto home = platform::absolute_user_home();
  const auto in_home = [&home](std::string_view relative) -> std::optional<std::filesystem::path> {
    if (!home) return std::nullopt;
    return *home / relative;
  };
  switch (kind) {
    case ClientKind::Codex:
      // Per-user bundles come before system ones, and the first bundle name before the second;
      // only bundles accepted by is_macos_codex_bundle remain.
      return keep_if(present({in_home("Applications/ChatGPT.app"), system("/Applications/ChatGPT.app"),
                              in_home("Applications/Codex.app"), system("/Applications/Codex.app")}),
                     clients::codex_update::is_macos_codex_bundle);
    case ClientKind::WorkBuddy:
      // This kind is not filtered, so candidates that do not exist are still returned; its system
      // copy is listed first.
      return present({system("/Applications/WorkBuddy.app"), in_home("Applications/WorkBuddy.app")});
    case ClientKind::Claude:
      return keep_if(present({system("/Applications/Claude.app"), in_home("Applications/Claude.app")}),
                     exists_following_links);
    case ClientKind::ClaudeCode:
      // The user's .local/bin comes first, then the two system bin folders; the list is
      // unfiltered.
      return present({in_home(".local/bin/claude"), system("/opt/homebrew/bin/claude"), system("/usr/local/bin/claude")});
  }
  return {};
}

Result<ClientPaths> paths(ClientKind kind) {
  // Config paths use user_home, which may fail the whole call, while install candidates use
  // absolute_user_home and only lose per-user entries.
  const auto home = platform::user_home();
  if (!home) return fail(platform::kMissingHomeText);
  TAVO_ASSIGN_OR_RETURN(const auto app_data, platform::local_app_data());

  ClientPaths paths;
  // Kinds that share a backup_folder_name, such as Claude and ClaudeCode, share this folder.
  paths.backup_dir = app_data / platform::kAppFolderName / "Backups" / std::string(backup_folder_name(kind));
  switch (kind) {
    case ClientKind::Codex:
      paths.config_path = *home / ".codex" / "config.toml";
      break;
    case ClientKind::WorkBuddy:
      paths.config_path = *home / ".workbuddy" / "models.json";
      break;
    case ClientKind::Claude:
      // For this kind the config path is a library folder under app data, not a file in the home
      // folder.
      paths.config_path = app_data / "Claude-3p" / "configLibrary";
      break;
    case ClientKind::ClaudeCode:
      paths.config_path = *home / ".claude" / "settings.json";
      break;
  }
  paths.install_candidates = client_install_candidates(kind);
  return paths;
}

Result<std::unique_ptr<ClientAdapter>> adapter(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(auto client_paths, paths(kind));
  switch (kind) {
    case ClientKind::Codex:
      return std::make_unique<CodexAdapter>(std::move(client_paths));
    case ClientKind::WorkBuddy:
      return std::make_unique<WorkBuddyAdapter>(std::move(client_paths));
    case ClientKind::Claude:
      return std::make_unique<ClaudeDesktopAdapter>(std::move(client_paths));
    case ClientKind::ClaudeCode:
      return std::make_unique<ClaudeAdapter>(std::move(client_paths));
  }
  // Reached only for a value outside the enum's four cases.
  return fail("unknown client kind");
}

std::optional<std::filesystem::path> resolve_client_installation(ClientKind, const Detection& detection) {
  // A candidate that exists_as does not accept as a folder, such as an executable file, resolves
  // to nullopt.
  if (detection.executable_path && core::exists_as(*detection.executable_path, core::InstallForm::Folder)) {
    return detection.executable_path;
  }
  return std::nullopt;
}

}  // namespace tavo
