#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/update_status.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tavo::commands {
class CommandTable;
}

// What is known of the installed Codex application, read from its bundle through the
// property-list tools, and what the maker distributes for it.
namespace tavo::clients::codex_update {

inline constexpr std::string_view kCodexBundleId = "com.openai.codex";

// <HOME>/Applications/ChatGPT.app, /Applications/ChatGPT.app, <HOME>/Applications/Codex.app,
// /Applications/Codex.app (HOME alone; relative when it is unset).
std::vector<std::filesystem::path> bundle_candidates();

// PlistBuddy reports the Codex bundle identifier for the bundle's Info.plist.
bool is_macos_codex_bundle(const std::filesystem::path& app);

// The bundle's CFBundleShortVersionString through PlistBuddy; absent on any failure.
std::optional<std::string> macos_bundle_version(const std::filesystem::path& app);

// The first non-blank version `defaults` reports for a Codex bundle among the candidates.
std::optional<std::string> installed_version();

// Dotted version as numbers; a part that is not a plain decimal counts as 0. Keys compare
// element-wise, a longer key winning over its own prefix (std::vector's ordering).
std::vector<std::uint64_t> version_key(std::string_view version);

// The answer of check_codex_update; the manifest's bundle name and digest travel with it
// for the install and are never written.
struct CodexUpdateStatus : ClientUpdateStatus {
  std::optional<std::string> manifest_app_name;
  std::optional<std::string> manifest_sha256;
};

// The first of the customer portal's and the Codex mirror's manifests that names a
// version for macOS on x86-64.
Result<json::Value> load_distribution_manifest();
// Judges one source's answer: the manifest when it names a version, else none, with
// "<host>: <why>" appended to the failures.
std::optional<json::Value> record_manifest_attempt(std::string_view host, Result<json::Value> attempt,
                                                   std::vector<std::string>& failures);

// The reads of sources.macos.x64; a missing object or a value of another type is absent.
std::optional<std::string> manifest_current_version(const json::Value& manifest);  // trimmed, non-empty
std::optional<std::string> manifest_download_url(const json::Value& manifest);     // only an https URL
std::optional<std::string> manifest_macos_sha256(const json::Value& manifest);     // as written
std::optional<std::string> manifest_macos_app_name(const json::Value& manifest);   // "ChatGPT" or "Codex"

// An absolute URL with the scheme https and a host.
bool is_https_url(std::string_view address);

// Loads the manifest, then looks for the installed version, and compares the two.
Result<CodexUpdateStatus> check();

// Sends one progress record with its stage and detail (no percent, no bytes).
using ProgressReporter = std::function<void(std::string_view stage, std::string_view detail)>;

// Installs `<app_name>.app` from the disk image into <HOME>/Applications, reporting once
// before the image is attached.
Result<std::filesystem::path> install_macos_dmg(const std::filesystem::path& image, const std::string& app_name,
                                                const ProgressReporter& report);

// The telemetry cause of a failed install: "sha_256", "timeout", "download_failed" or
// "install_failed".
std::string diagnostic_error_code(std::string_view error);

// check_codex_update, install_or_update_codex.
void register_codex_update_commands(commands::CommandTable& table);

}  // namespace tavo::clients::codex_update
