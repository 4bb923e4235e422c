/*
 * Drives an install from start to finish and reports each stage as a record on the caller's
 * channel. It probes any existing version, downloads the script, runs it through bash under the
 * 600-second limit without the relay key, then finds the executable again and reads its new
 * version. A download failure, a failed exit or a missing executable sends an "error" record and
 * fails with the same text. diagnostic_detail and diagnostic_error_code turn the script's output
 * and error text into user text and a telemetry cause.
 */
#include "clients/claude_update/install.h"

#include <array>
#include <utility>
#include <vector>

#include "clients/claude_update/script_download.h"
#include "clients/claude_update/version_check.h"
#include "configuration/session_key.h"
#include "context.h"
#include "platform/system_tools.h"
#include "platform/text.h"

namespace tavo::clients::claude_update {
namespace {

constexpr std::size_t kTailLines = 4;
constexpr std::size_t kTailCharacters = 400;

// The last non-blank lines of the text, each trimmed, joined with " / ".
std::string last_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A '\r' is stripped only when a '\n' follows it, which handles CRLF line endings.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const auto first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::string joined;
  for (auto i = first; i < lines.size(); ++i) {
    if (i > first) joined += " / ";
    joined += lines[i];
  }
  return joined;
}

std::string completion_detail(const std::optional<std::string>& new_version,
                              const std::optional<std::string>& previous_version, const std::string& path) {
  // A version read after the run gives the full completion text. Otherwise the text falls back to
  // the previous version if it was known, and then to the path alone.
  if (new_version) return "Claude Code 安装完成：v" + *new_version + "（" + path + "）";
  if (previous_version) {
    return "Claude Code 安装脚本已执行（原版本 v" + *previous_version + "），但暂时读不到版本号：" + path;
  }
  return "Claude Code 安装脚本已执行，但暂时读不到版本号；可执行文件位于 " + path;
}

// A failure that the user sees as the last record and the command answers.
Status failed_with(commands::Channel& channel, std::string detail) {
  // The same text is sent as the last progress record and returned, so the channel and the
  // command's error agree.
  report(channel, "error", detail);
  return fail(std::move(detail));
}

}  // namespace

json::Ordered to_json(const ClaudeInstallProgress& progress) {
  json::Ordered record{{"stage", progress.stage}};
  // Absent optionals become JSON null rather than missing keys, so every record carries the same
  // six fields.
  record["percent"] = progress.percent ? json::Ordered(*progress.percent) : json::Ordered(nullptr);
  record["detail"] = progress.detail;
  record["downloadedBytes"] = progress.downloaded_bytes;
  record["totalBytes"] = progress.total_bytes ? json::Ordered(*progress.total_bytes) : json::Ordered(nullptr);
  record["installPath"] = progress.install_path ? json::Ordered(*progress.install_path) : json::Ordered(nullptr);
  return record;
}

void report(commands::Channel& channel, std::string_view stage, std::string_view detail) {
  (void)channel.send(to_json(ClaudeInstallProgress{.stage = std::string(stage), .detail = std::string(detail)}));
}

platform::ProcessSpec install_command(const std::filesystem::path& script) {
  auto command = context().tools.command(platform::tools::kBash, {script.string()});
  // The relay key may sit in our environment (the session publishes it); a vendor's script
  // has no business with it.
  command.env.emplace_back(std::string(configuration::kSessionKeyName), std::nullopt);
  return command;
}

std::string diagnostic_detail(const RunOutput& output) {
  const auto standard_error = text::decode_lossy(output.stderr_bytes);
  // Standard error is preferred; standard output is used only when standard error is blank after
  // trimming.
  const auto source =
      text::trim(standard_error).empty() ? text::decode_lossy(output.stdout_bytes) : standard_error;
  // The limit of 400 applies to the joined lines, so the later lines are the ones that get cut.
  const std::string tail(text::take_scalars(last_lines(source), kTailCharacters));
  const std::string ending =
      output.status.code ? "官方安装脚本以退出码 " + std::to_string(*output.status.code) + " 结束" : "官方安装脚本被中断";
  return tail.empty() ? ending : ending + "：" + tail;
}

std::string diagnostic_error_code(std::string_view error_text) {
  struct Rule {
    std::array<std::string_view, 3> words;
    std::string_view code;
  };
  // Rules are tried in order and the first match wins. For example, text holding both "denied" and
  // "curl" gives "install.permission". Shorter keyword lists fill their unused slots with empty
  // views, which the loop skips.
  static constexpr std::array<Rule, 3> kRules{{
      {{"已中止", "超时"}, "install.timeout"},
      {{"权限", "denied"}, "install.permission"},
      {{"curl", "无法连接", "connect"}, "install.network"},
  }};
  // Lower-casing first lets "Permission Denied" match "denied".
  const std::string lowered = text::unicode_lower(error_text);
  for (const auto& rule : kRules) {
    for (const auto word : rule.words) {
      if (!word.empty() && lowered.find(word) != std::string::npos) return std::string(rule.code);
    }
  }
  // Text that matches no keyword, including empty text, gets the general code.
  return "install.failed";
}

Status install_claude_code(commands::Channel& channel) {
  report(channel, "preparing", "正在检查本机 Claude Code 状态…");
  std::optional<std::string> previous_version;
  // Read before the script runs so the completion text can name the old version; it is absent when
  // there is no executable or the probe fails.
  if (const auto executable = installed_executable()) previous_version = probe_version(*executable);

  const std::string& script_url = context().settings.claude_code_install_script_url;
  report(channel, "downloading", "正在准备官方安装脚本（" + script_url + "）");
  auto script = download_install_script(script_url);
  if (!script) return failed_with(channel, std::move(script).error());
  // `script` stays alive through the run, and its file is removed when this function returns. If
  // the run itself fails (start, timeout or stop), the error is returned without an "error"
  // record.
  TAVO_ASSIGN_OR_RETURN(const auto output, run_with_timeout(install_command(script->path()), kInstallScriptLimit));
  // A non-zero exit or a death by signal lands here with the script's own output as the detail.
  if (!output.status.success()) return failed_with(channel, diagnostic_detail(output));

  report(channel, "installing", "官方安装脚本执行完成，正在确认安装位置…");
  // The executable is searched for again because the script may have placed it somewhere other
  // than where it was before.
  const auto executable = installed_executable();
  if (!executable) return failed_with(channel, std::string(kNoExecutableText));
  report(channel, "verifying", "正在校验版本…");
  // The record is still "complete" at 100 percent when no version can be read; the completion text
  // says so.
  const auto new_version = probe_version(*executable);
  const auto path = text::display_path(*executable);
  (void)channel.send(to_json(ClaudeInstallProgress{.stage = "complete",
                                                   .percent = 100,
                                                   .detail = completion_detail(new_version, previous_version, path),
                                                   .install_path = path}));
  return {};
}

}  // namespace tavo::clients::claude_update
