#pragma once

#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "platform/json.h"

// The Codex language pack exists for Windows only: on this platform the two commands
// answer so, and an attempt is still recorded in telemetry like every client operation.
namespace tavo::clients::codex_localization {

// The version of the localisation tool this build carries.
inline constexpr std::string_view kToolVersion = "0.1.10-tavo17";
inline constexpr std::string_view kUnsupportedStatusText = "当前语言包仅支持 Windows。";
inline constexpr std::string_view kUnsupportedApplyText = "当前汉化功能仅支持 Windows。";

// The answer of check_codex_localization: nothing supported, ready or installed.
json::Ordered unsupported_status();

// "codex.localization.restore" for the action "restore" (exactly), else
// "codex.localization.install".
std::string_view operation_for(std::string_view action);

// check_codex_localization, apply_codex_localization.
void register_codex_localization_commands(commands::CommandTable& table);

}  // namespace tavo::clients::codex_localization
