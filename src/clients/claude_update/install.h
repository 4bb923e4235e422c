#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clients/claude_update/script_runner.h"
#include "commands/command.h"
#include "platform/json.h"
#include "platform/process.h"

// Installing or updating Claude Code by running the vendor's official install script;
// the same steps serve a first installation and an update.
namespace tavo::clients::claude_update {

inline constexpr auto kInstallScriptLimit = std::chrono::seconds(600);
inline constexpr std::string_view kNoExecutableText =
    "官方安装脚本已结束，但没有找到 claude 可执行文件。请重开一个终端确认 `claude --version` 是否可用。";

// One record on the caller's progress channel.
struct ClaudeInstallProgress {
  std::string stage;  // preparing, downloading, installing, verifying, complete, error
  std::optional<std::uint8_t> percent;
  std::string detail;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> install_path;
};

json::Ordered to_json(const ClaudeInstallProgress& progress);

// Sends a record with only the stage and detail set; a record that cannot be delivered
// is dropped.
void report(commands::Channel& channel, std::string_view stage, std::string_view detail);

// bash running the downloaded script file, through the tool table, without the relay key
// in its environment.
platform::ProcessSpec install_command(const std::filesystem::path& script);

// The user text for a script that did not exit with code 0: its exit code or
// interruption, with the last four non-blank lines of standard error (else standard
// output), cut to 400 characters.
std::string diagnostic_detail(const RunOutput& output);

// "install.timeout", "install.permission", "install.network" or "install.failed", by the
// first keyword found in the lower-cased text.
std::string diagnostic_error_code(std::string_view error_text);

// Every step from the first progress record to the last; the error is the command's.
Status install_claude_code(commands::Channel& channel);

}  // namespace tavo::clients::claude_update
