// The install_or_update_claude_desktop command: resolve the mirror's package, download it
// while hashing it, check size and digest, install the disk image, and record the outcome.

#include <unistd.h>

#include <chrono>

#include "clients/claude_desktop_update.h"
#include "clients/install_lock.h"
#include "clients/install_telemetry.h"
#include "clients/package_download.h"
#include "commands/command_table.h"
#include "context.h"
#include "platform/text.h"

namespace tavo::clients::claude_desktop_update {
namespace {

using namespace std::chrono_literals;
using TemporaryArtifact = package_download::TemporaryPackage;

// The labels under which run_recorded records each install attempt.
constexpr std::string_view kOperation = "claude_desktop.install";
constexpr std::string_view kInstallMethod = "dmg";

// All progress messages go through progress_record, so every stage shares one record shape.
void report(commands::Channel& channel, std::string_view stage, std::optional<std::uint8_t> percent,
            std::string_view detail, std::uint64_t received, std::optional<std::uint64_t> total) {
  channel.send(package_download::progress_record(stage, percent, detail, received, total));
}

void report_complete(commands::Channel& channel, std::string_view detail, std::uint64_t received,
                     std::optional<std::uint64_t> total) {
  report(channel, "complete", 100, detail, received, total);
}

// Errors carry no percent, no received bytes and no total.
void report_error(commands::Channel& channel, std::string_view error) {
  report(channel, "error", std::nullopt, error, 0, std::nullopt);
}

// Turns each failure kind into a user-facing message that carries its detail; a kind outside the
// switch falls back to the bare detail.
std::string download_failure_text(const package_download::Failure& failure) {
  using Kind = package_download::Failure::Kind;
  switch (failure.kind) {
    case Kind::Client: return "创建下载器失败：" + failure.detail;
    case Kind::Connect: return "连接安装包服务器失败（" + failure.detail + "）";
    case Kind::Status: return "安装包服务器返回错误（" + failure.detail + "）";
    case Kind::CreateFile: return "创建安装包文件失败：" + failure.detail;
    case Kind::Read: return "下载中断：" + failure.detail;
    case Kind::Write: return "写入安装包失败（磁盘空间不足？）：" + failure.detail;
  }
  return failure.detail;
}

Result<package_download::Package> download_artifact(const DesktopArtifact& artifact, TemporaryArtifact& file,
                                                    commands::Channel& channel) {
  // The host is checked against the trusted list before any connection is made.
  if (!is_trusted_download_url(artifact.download_url)) return fail("安装包下载地址不在可信主机白名单内，已拒绝下载");
  // Statuses 400 to 599 are refused and any other is accepted, so 200 proceeds and 404 does not. A
  // contentLength the manifest gave is passed on as the expected total.
  auto package = package_download::download({
      .url = artifact.download_url,
      .file = file,
      .connect_timeout = 20s,
      .read_timeout = 60s,
      .total_timeout = 0s,
      .proxy = platform::https::ProxyPolicy::Off,
      .accepts_status = [](long status) { return status < 400 || status > 599; },
      .expected_total = artifact.expected_size,
      .on_started =
          [&](std::optional<std::uint64_t> total) {
            report(channel, "downloading", 0, "正在下载 Claude Desktop：0%", 0, total);
          },
      .on_progress =
          [&](std::optional<std::uint8_t> percent, std::uint64_t received_mib, std::uint64_t received,
              std::optional<std::uint64_t> total) {
            // With a percent, the detail also shows the total in whole MiB, rounded down: a total
            // of 125829119 bytes shows as 119. Without a percent, only the MiB received are shown.
            const std::string detail =
                percent ? "正在下载 Claude Desktop：" + std::to_string(*percent) + "%（" + std::to_string(received_mib) +
                              " / " + std::to_string(*total / package_download::kMebibyte) + " MB）"
                        : "正在下载 Claude Desktop：已接收 " + std::to_string(received_mib) + " MB";
            report(channel, "downloading", percent, detail, received, total);
          },
  });
  if (!package) return fail(download_failure_text(package.error()));
  return std::move(*package);
}

// "tavo-claude-<pid>-<milliseconds>-<random>.<kind>".
TemporaryArtifact temporary_package(const DesktopArtifact& artifact) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Clamped at zero so that a clock set before the epoch cannot put a negative number in the file
  // name.
  const auto millis = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return TemporaryArtifact("tavo-claude-" + std::to_string(::getpid()) + "-" + std::to_string(millis) + "-",
                           "." + artifact.kind);
}

// Reports preparing, downloading, verifying and installing in turn, then complete or error.
// resolve_artifact always gives an address, even without a manifest, so a download is always
// tried; size and digest are then checked only if the manifest supplied them.
Status download_and_install(commands::Channel& channel) {
  report(channel, "preparing", std::nullopt, "正在获取 Claude Desktop 最新版本信息…", 0, std::nullopt);
  const DesktopArtifact artifact = resolve_artifact();
  const std::string version_label = artifact.offered_version ? " v" + *artifact.offered_version : "";
  TemporaryArtifact file = temporary_package(artifact);
  TAVO_ASSIGN_OR_RETURN(const package_download::Package downloaded, download_artifact(artifact, file, channel));

  report(channel, "verifying", std::nullopt, "下载完成，正在校验安装包" + version_label + "…", downloaded.received,
         downloaded.total);
  // A size or digest mismatch is reported on the channel and stops before anything is installed.
  if (auto verified = verify_download(artifact, downloaded.received, downloaded.sha256); !verified) {
    report_error(channel, verified.error());
    return verified;
  }
  report(channel, "installing", std::nullopt, "正在安装 Claude Desktop…", downloaded.received, downloaded.total);
  auto installed = install_macos(file.path());
  // An install the exit cut short keeps nothing, its package included.
  if (!installed && context().stopping().raised()) return fail(installed.error());
  if (!installed) {
    // The user can still open the downloaded image by hand.
    const std::string kept = text::display_path(file.retain());
    const std::string error = installed.error() + "（安装包已保留在 " + kept + "，可手动打开安装）";
    report_error(channel, error);
    return fail(error);
  }
  report_complete(channel, "Claude Desktop" + version_label + " 安装完成", downloaded.received, downloaded.total);
  return {};
}

// lock stays in scope, so the install lock is held for the whole recorded run. If try_acquire
// fails, its error is returned before anything is downloaded. Failure texts are classed by
// diagnostic_error_code for the record, and success answers JSON null.
commands::Answer install_or_update_claude_desktop(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(auto channel, call.args.channel("onProgress"));
  TAVO_ASSIGN_OR_RETURN(const auto lock, InstallLock::try_acquire(ClientKind::Claude));
  TAVO_RETURN_IF_ERROR(install_telemetry::run_recorded(call.runtime, kOperation, kInstallMethod,
                                                       [&] { return download_and_install(*channel); },
                                                       diagnostic_error_code));
  return json::Ordered(nullptr);
}

}  // namespace

void register_claude_desktop_update_commands(commands::CommandTable& table) {
  table.add({"install_or_update_claude_desktop", commands::RunsOn::Pool, install_or_update_claude_desktop});
  // Runs on the main thread and answers the version string, or null when no installed bundle
  // yields one.
  table.add({"claude_desktop_version", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               auto version = installed_version();
               return version ? json::Ordered(*version) : json::Ordered(nullptr);
             }});
}

}  // namespace tavo::clients::claude_desktop_update
