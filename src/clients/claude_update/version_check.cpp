/*
 * Finds the installed executable, runs it with --version and takes the first x.y.z number from its
 * output. It also asks the package registry for the latest version and compares the two through
 * version_key. check() combines these into one status with a user-facing detail.
 * installed_executable and probe_version also serve the install, before and after the script runs.
 */
#include "clients/claude_update/version_check.h"

#include <algorithm>

#include "clients/claude_update/script_runner.h"
#include "context.h"
#include "core/client_paths.h"
#include "core/install_probe.h"
#include "platform/https.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::clients::claude_update {
namespace {

constexpr std::string_view kPackagePath = "/@anthropic-ai/claude-code/latest";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_three_part_number(std::string_view piece) {
  int parts = 0;
  for (;;) {
    const auto dot = piece.find('.');
    const auto part = piece.substr(0, dot);
    if (part.empty() || !std::ranges::all_of(part, is_ascii_digit)) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 3;
    piece.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::filesystem::path> installed_executable() {
  return core::first_installed(client_install_candidates(ClientKind::ClaudeCode), core::InstallForm::RegularFile);
}

std::optional<std::string> probe_version(const std::filesystem::path& executable) {
  // The program runs directly, without a shell, under kVersionProbeLimit.
  auto output = run_with_timeout({.program = executable.string(), .args = {"--version"}}, kVersionProbeLimit);
  // A failed run or a non-zero exit yields no version, even if a version was printed.
  if (!output || !output->status.success()) return std::nullopt;
  // Standard output is searched first; standard error is searched only when standard output holds
  // no version.
  if (auto version = parse_version(text::decode_lossy(output->stdout_bytes))) return version;
  return parse_version(text::decode_lossy(output->stderr_bytes));
}

std::optional<std::string> parse_version(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = start;
    while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '.')) ++end;
    const auto piece = text.substr(start, end - start);
    if (is_three_part_number(piece)) return std::string(piece);
    // Skips the character that ended the run. At the end of the text, start passes text.size() and
    // the loop stops.
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> latest_version() {
  const auto response =
      platform::https::perform({.url = context().settings.claude_code_registry_origin + std::string(kPackagePath),
                                .total_timeout = kRegistryTimeout,
                                .redirects = platform::https::Redirects::HttpsOnly});
  // Any network failure or non-2xx answer yields no version rather than an error, so check() still
  // answers.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  const auto body = json::parse_strict(response->body);
  if (!body || !body->is_object()) return std::nullopt;
  // The body must be a JSON object whose "version" field is a string; a whitespace-only string
  // also yields nothing.
  const auto version = json::required_field(*body, "version", json::read_string);
  if (!version) return std::nullopt;
  const auto trimmed = text::trim(*version);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool update_available(const std::optional<std::string>& current, const std::optional<std::string>& latest) {
  // False unless both versions are known and the latest ranks strictly higher, so equal versions
  // report no update.
  return current && latest && version_key(*latest) > version_key(*current);
}

ClaudeUpdateStatus check() {
  ClaudeUpdateStatus status;
  if (const auto executable = installed_executable()) status.current_version = probe_version(*executable);
  // Installed means a version was read. An executable whose probe fails counts as not installed.
  status.installed = status.current_version.has_value();
  if (status.installed) status.installation_type = "installed";
  status.latest_version = latest_version();
  status.download_url = context().settings.claude_code_install_script_url;
  status.available = update_available(status.current_version, status.latest_version);
  // The detail prefers a missing install, then an unknown latest version, then the update result.
  if (!status.current_version) {
    status.detail = "未检测到 Claude Code，可通过官方脚本一键安装";
  } else if (!status.latest_version) {
    status.detail = "已安装（暂时无法获取最新版本信息）";
  } else if (status.available) {
    status.detail = "发现可用更新";
  } else {
    status.detail = "当前已是最新版本";
  }
  return status;
}

}  // namespace tavo::clients::claude_update
