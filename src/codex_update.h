#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is known of the installed Codex application, read from its bundle through the
// property-list tools.
namespace tavo::codex_update {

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

}  // namespace tavo::codex_update
