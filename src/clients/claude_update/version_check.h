#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/codex_update.h"
#include "clients/update_status.h"
#include "platform/json.h"

// Whether Claude Code (the command-line client) is installed, which version it reports
// and which version the public package registry offers. Nothing here fails: every problem
// becomes an absent value.
namespace tavo::clients::claude_update {

inline constexpr auto kVersionProbeLimit = std::chrono::seconds(15);
inline constexpr auto kRegistryTimeout = std::chrono::seconds(10);

using ClaudeUpdateStatus = ClientUpdateStatus;

// The first of Claude Code's install candidates that is a regular file (links followed).
std::optional<std::filesystem::path> installed_executable();

// What `<executable> --version` prints as its version (standard output first, then
// standard error); none when it fails, times out or exits with another code than 0.
std::optional<std::string> probe_version(const std::filesystem::path& executable);

// The first piece of the text made of digits and dots that has exactly three non-empty
// numeric parts ("2.0.14" from "2.0.14 (Claude Code)").
std::optional<std::string> parse_version(std::string_view text);

// The registry's "version" of the package, trimmed; none on any failure.
std::optional<std::string> latest_version();

// Dotted versions as lists of numbers, compared element-wise (shared with the Codex check).
using codex_update::version_key;

// The newest version is greater than the installed one, both known.
bool update_available(const std::optional<std::string>& current, const std::optional<std::string>& latest);

// The whole check_claude_update.
ClaudeUpdateStatus check();

}  // namespace tavo::clients::claude_update
