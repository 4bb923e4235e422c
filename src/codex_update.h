/*
 * Declares the lookup of the installed Codex desktop app's version.
 */
#pragma once

#include <optional>
#include <string>

namespace tavo::codex_update {
std::optional<std::string> installed_version();
}
