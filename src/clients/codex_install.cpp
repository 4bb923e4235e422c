// The install_or_update_codex command: stop Codex, download the disk image the manifest
// names while hashing it, compare the digest, install, and record the outcome.

#include <algorithm>
#include <chrono>

#include "clients/codex_update.h"
#include "clients/install_lock.h"
#include "clients/install_telemetry.h"
#include "clients/package_download.h"
#include "clients/processes.h"
#include "commands/command_table.h"
#include "platform/text.h"

namespace tavo::clients::codex_update {
namespace {

using namespace std::chrono_literals;
using TemporaryArtifact = package_download::TemporaryPackage;

// The operation name under which install_telemetry records every run of install_or_update_codex.
constexpr std::string_view kOperation = "codex.install";
// Sent as installMethod on "installing" and "complete" records, and handed to telemetry as the
// install method.
constexpr std::string_view kInstallMethod = "dmg";

// Builds the shared progress record and adds installMethod. The field is "dmg" only while the
// stage is "installing" and null for every other stage, so a listener can tell the install phase
// from the download and verify phases.
void report_progress(commands::Channel& channel, std::string_view stage, std::optional<std::uint8_t> percent,
                     std::string_view detail, std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  auto record = package_download::progress_record(stage, percent, detail, downloaded, total);
  record["installMethod"] = stage == "installing" ? json::Ordered(kInstallMethod) : json::Ordered(nullptr);
  channel.send(record);
}

// Final record at 100%. It carries the installed path both in the detail text and as the record's
// path field, plus the given install method.
void report_complete(commands::Channel& channel, std::uint64_t downloaded, std::optional<std::uint64_t> total,
                     const std::string& install_path, std::string_view install_method) {
  auto record = package_download::progress_record("complete", 100, "Codex 安装完成：" + install_path, downloaded,
                                                  total, install_path);
  record["installMethod"] = install_method;
  channel.send(record);
}

// Maps each download failure kind to its user text. The trailing return covers a kind value
// outside the listed cases by falling back to the raw detail.
std::string download_failure_text(const package_download::Failure& failure) {
  using Kind = package_download::Failure::Kind;
  switch (failure.kind) {
    case Kind::Client: return "创建 Codex 下载器失败：" + failure.detail;
    case Kind::Connect: return "应用内下载连接失败（" + failure.detail + "）";
    case Kind::Status: return "应用内下载状态失败（" + failure.detail + "）";
    case Kind::CreateFile: return "创建 Codex 安装包失败：" + failure.detail;
    case Kind::Read: return "读取 Codex 安装包失败：" + failure.detail;
    case Kind::Write: return "保存 Codex 安装包失败：" + failure.detail;
  }
  return failure.detail;
}

// Refuses a non-HTTPS address before anything is fetched. It then streams into the temporary file
// with a 20 s connect, 60 s read and 1800 s overall limit, accepting only 2xx. Progress shows the
// percent when the total is known; without a total it shows the received MiB count, e.g. 37 MiB
// and no length gives "已接收 37 MB".
Result<package_download::Package> download_package(commands::Channel& channel, const std::string& url,
                                                   TemporaryArtifact& file) {
  if (!is_https_url(url)) return fail("下载 Codex 失败：下载地址必须使用 HTTPS");
  auto package = package_download::download({
      .url = url,
      .file = file,
      .connect_timeout = 20s,
      .read_timeout = 60s,
      .total_timeout = 1800s,
      .proxy = platform::https::ProxyPolicy::Environment,
      .accepts_status = [](long status) { return status >= 200 && status <= 299; },
      .expected_total = std::nullopt,
      .on_started =
          [&](std::optional<std::uint64_t> total) {
            report_progress(channel, "downloading", 0, "正在下载 Codex：0%", 0, total);
          },
      .on_progress =
          [&](std::optional<std::uint8_t> percent, std::uint64_t received_mib, std::uint64_t received,
              std::optional<std::uint64_t> total) {
            const std::string detail = percent ? "正在下载 Codex：" + std::to_string(*percent) + "%"
                                               : "正在下载 Codex：已接收 " + std::to_string(received_mib) + " MB";
            report_progress(channel, "downloading", percent, detail, received, total);
          },
  });
  // Every download failure gets the same prefix containing "下载". diagnostic_error_code therefore
  // classifies it as download_failed, unless the text also names a timeout.
  if (!package) return fail("下载 Codex 失败：" + download_failure_text(package.error()));
  return std::move(*package);
}

// "TAVO-Codex-<version>-<random>.dmg"; the version comes from the manifest, so a
// separator in it must not lead the file out of the temporary folder.
TemporaryArtifact package_file(std::string version) {
  // Replacing '/' keeps the name a single path component, e.g. version "1.2/../x" becomes
  // "1.2_.._x".
  std::replace(version.begin(), version.end(), '/', '_');
  std::replace(version.begin(), version.end(), '\0', '_');
  // TemporaryPackage supplies the random middle between this prefix and the ".dmg" suffix.
  return TemporaryArtifact("TAVO-Codex-" + version + "-", ".dmg");
}

// Hex digests compare case-insensitively. The size check rejects a shorter or longer digest before
// anything is lowercased.
bool digest_matches(const std::string& expected, const std::string& actual) {
  return expected.size() == actual.size() && text::ascii_lower(expected) == text::ascii_lower(actual);
}

// check() supplies the version, URL, digest and bundle name. The file is named from the version
// before the URL is checked. The steps then run in order: download, digest comparison, install,
// and each failure returns at once.
Status download_and_install(commands::Channel& channel) {
  report_progress(channel, "preparing", std::nullopt, "正在检查 Codex 最新版本…", 0, std::nullopt);
  TAVO_ASSIGN_OR_RETURN(const CodexUpdateStatus status, check());
  const std::string latest_version = status.latest_version.value_or("");
  if (latest_version.empty()) return fail("没有可用的 Codex 版本");
  TemporaryArtifact artifact = package_file(latest_version);
  if (status.download_url.empty()) return fail("Codex 清单没有提供当前架构的官方下载地址");
  TAVO_ASSIGN_OR_RETURN(const auto package, download_package(channel, status.download_url, artifact));

  report_progress(channel, "verifying", std::nullopt, "下载完成，正在校验安装包…", package.received,
                  package.total);
  // A manifest without sha256 skips the comparison entirely. With one, any mismatch stops before
  // the image is attached.
  if (status.manifest_sha256 && !digest_matches(*status.manifest_sha256, package.sha256)) {
    return fail("Codex 安装包 SHA-256 校验失败，已拒绝安装");
  }
  // Install-stage reporter that sends no percent and zero bytes, as ProgressReporter describes.
  const auto report = [&](std::string_view stage, std::string_view detail) {
    report_progress(channel, stage, std::nullopt, detail, 0, std::nullopt);
  };
  TAVO_ASSIGN_OR_RETURN(const auto installed,
                        install_macos_dmg(artifact.path(), status.manifest_app_name.value_or("ChatGPT"), report));
  report_complete(channel, package.received, package.total, text::display_path(installed), kInstallMethod);
  return {};
}

// The Codex install lock is taken first and held by `lock` until the function returns. Running
// Codex processes are stopped before any download, and a failure to stop them ends the call.
commands::Answer install_or_update_codex(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(auto channel, call.args.channel("onProgress"));
  TAVO_ASSIGN_OR_RETURN(const auto lock, InstallLock::try_acquire(ClientKind::Codex));
  const std::vector<std::string> names = client_process_names(ClientKind::Codex);
  if (any_process_running(names)) TAVO_RETURN_IF_ERROR(stop_client_processes(names));

  // run_recorded wraps the whole download and install. Its outcome, and diagnostic_error_code's
  // classification of any error text, are recorded under codex.install.
  TAVO_RETURN_IF_ERROR(install_telemetry::run_recorded(call.runtime, kOperation, kInstallMethod,
                                                       [&] { return download_and_install(*channel); },
                                                       diagnostic_error_code));
  // Success answers null; progress reaches the caller only through the channel.
  return json::Ordered(nullptr);
}

}  // namespace

// Checks run in order and the first match wins. Any text with "sha-256" in any case is sha_256,
// even when it also mentions a download. A timeout word beats the download word, so "下载 … timeout"
// yields timeout.
std::string diagnostic_error_code(std::string_view error) {
  const std::string lower = text::ascii_lower(error);
  if (lower.find("sha-256") != std::string::npos) return "sha_256";
  if (lower.find("超时") != std::string::npos || lower.find("timeout") != std::string::npos) return "timeout";
  if (lower.find("下载") != std::string::npos) return "download_failed";
  return "install_failed";
}

// Both commands run on the pool. check_codex_update answers with the status as JSON, or with
// check()'s failure.
void register_codex_update_commands(commands::CommandTable& table) {
  table.add({"check_codex_update", commands::RunsOn::Pool, [](commands::Invocation&) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto status, check());
               return to_json(status);
             }});
  table.add({"install_or_update_codex", commands::RunsOn::Pool, install_or_update_codex});
}

}  // namespace tavo::clients::codex_update
