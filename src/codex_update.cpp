/*
 * Finds the Codex desktop app on macOS and reads its version by running PlistBuddy and defaults
 * through the context's tool runner. installed_version walks bundle_candidates in order: both
 * ChatGPT.app locations, then both Codex.app locations, with the per-user folder before the system
 * one in each pair. It keeps the first bundle whose identifier equals kCodexBundleId that also
 * yields a non-empty version. version_key turns a dotted version string into numbers.
 */
#include "codex_update.h"

#include <charconv>

#include "context.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace tavo::codex_update {
namespace {

// The tool's standard output, decoded and trimmed; none when it cannot be started.
std::optional<std::string> tool_output(std::string_view tool, std::vector<std::string> args, bool need_success) {
  // With need_success false, output from a tool that exited with failure is still accepted; a tool
  // that cannot be run answers none either way.
  auto output = platform::run(context().tools.command(tool, std::move(args)));
  if (!output || (need_success && !output->status.success())) return std::nullopt;
  return std::string(text::trim(text::decode_lossy(output->stdout_bytes)));
}

// Prints one key of the bundle's Info.plist. The path is decoded lossily, so a non-UTF-8 path
// still forms an argument.
std::optional<std::string> plist_buddy_print(const std::filesystem::path& app, std::string_view key) {
  return tool_output(platform::tools::kPlistBuddy,
                     {"-c", "Print :" + std::string(key), text::decode_lossy((app / "Contents/Info.plist").native())},
                     true);
}

// A leading '+' is dropped. An empty part, any non-digit or a value too large for 64 bits gives 0.
// Example: "+7" gives 7, "3b" gives 0.
std::uint64_t version_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::filesystem::path> bundle_candidates() {
  const std::filesystem::path home = platform::home_only().value_or(std::filesystem::path());
  return {home / "Applications/ChatGPT.app", context().system_path("/Applications/ChatGPT.app"),
          home / "Applications/Codex.app", context().system_path("/Applications/Codex.app")};
}

bool is_macos_codex_bundle(const std::filesystem::path& app) {
  // Without an Info.plist the tool can only fail; not starting it keeps every adapter
  // built for a command (several per apply) from starting four processes for nothing.
  std::error_code missing;
  // An error from exists is treated like a missing file.
  if (!std::filesystem::exists(app / "Contents/Info.plist", missing)) return false;
  return plist_buddy_print(app, "CFBundleIdentifier") == kCodexBundleId;
}

std::optional<std::string> macos_bundle_version(const std::filesystem::path& app) {
  // An empty printed value counts as no version.
  auto version = plist_buddy_print(app, "CFBundleShortVersionString");
  if (!version || version->empty()) return std::nullopt;
  return version;
}

std::optional<std::string> installed_version() {
  for (const auto& app : bundle_candidates()) {
    if (!is_macos_codex_bundle(app)) continue;
    // The exit status is not consulted: only what `defaults` printed counts.
    auto version = tool_output(platform::tools::kDefaults,
                               {"read", text::decode_lossy((app / "Contents/Info").native()), "CFBundleShortVersionString"},
                               false);
    if (version && !version->empty()) return version;
  }
  return std::nullopt;
}

// Splits on every dot, so trailing or doubled dots add zeros: "1.2." gives {1,2,0}, "1..3" gives
// {1,0,3}, and text with no dot gives one element. As vectors, keys compare element by element, so
// {1,10} ranks above {1,9}.
std::vector<std::uint64_t> version_key(std::string_view version) {
  std::vector<std::uint64_t> key;
  while (true) {
    const auto dot = version.find('.');
    key.push_back(version_part(version.substr(0, dot)));
    if (dot == std::string_view::npos) return key;
    version.remove_prefix(dot + 1);
  }
}

}  // namespace tavo::codex_update
