#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::commands {
class CommandTable;
}

// Which Claude Desktop package to fetch from the maker's mirror and what to expect of
// it, the check of a downloaded package, the installed version, and the install itself.
namespace tavo::clients::claude_desktop_update {

struct DesktopArtifact {
  std::string download_url;
  std::string kind;  // "dmg": the extension of the temporary file
  std::optional<std::uint64_t> expected_size;    // > 0
  std::optional<std::string> expected_sha256;    // 64 lower-case hexadecimal digits
  std::optional<std::string> offered_version;    // trimmed, non-empty

  bool operator==(const DesktopArtifact&) const = default;
};

// <mirror>/latest/manifest and <mirror>/latest/mac.
std::string manifest_url();
std::string package_url();

// The package to fetch: always the mirror's package address, with the manifest's size,
// digest and version when it answers within 15 seconds; never fails.
DesktopArtifact resolve_artifact();

// The manifest's entry (sources.macos.universal, else x64) when every field of it passes,
// else the fallback address without expectations; the root's version either way.
DesktopArtifact pick_from_manifest(const json::Value& manifest, const std::string& fallback_url, const std::string& kind);

// An https address of at most 4,096 bytes on one of the four trusted hosts (the maker's
// application host, its Claude Desktop mirror, the vendor's download and API hosts).
bool is_trusted_download_url(std::string_view address);

// Size first, then digest (ASCII case ignored), against what the artifact announces.
Status verify_download(const DesktopArtifact& artifact, std::uint64_t received, std::string_view sha256);

// The version of the first Claude Desktop install candidate that has one.
std::optional<std::string> installed_version();

// A valid signature, and a bundle identifier under "com.anthropic.".
Status verify_macos_bundle(const std::filesystem::path& bundle);

// Installs Claude.app from the disk image into <HOME>/Applications.
Result<std::filesystem::path> install_macos(const std::filesystem::path& image);

// The telemetry cause of a failed install ("install.verify", "install.permission",
// "install.network", "install.disk" or "install.failed").
std::string diagnostic_error_code(std::string_view error);

// install_or_update_claude_desktop, claude_desktop_version.
void register_claude_desktop_update_commands(commands::CommandTable& table);

}  // namespace tavo::clients::claude_desktop_update
