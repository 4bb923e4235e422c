/*
 * Builds the Codex update status from two sides. One is a distribution manifest fetched over HTTPS
 * from the portal, or else the mirror. The other is the version of an installed app bundle, read
 * through PlistBuddy and defaults. Every manifest field is read under sources.macos.x64, and
 * versions are compared as numeric keys. It also configures the shared disk-image installer for
 * Codex, adding a deep, strict codesign check of the staged copy.
 */
#include "clients/codex_update.h"

#include <charconv>

#include "clients/disk_image_install.h"
#include "commands/command_table.h"
#include "context.h"
#include "platform/folders.h"
#include "platform/https.h"
#include "platform/text.h"
#include "platform/url.h"

namespace tavo::clients::codex_update {
namespace {

// The tool's standard output, decoded and trimmed; none when it cannot be started.
std::optional<std::string> tool_output(std::string_view tool, std::vector<std::string> args, bool need_success) {
  // Without need_success, only a tool that cannot start gives none; with it, a non-zero exit does
  // too. Bytes are decoded lossily, so odd output never fails the read.
  auto output = platform::run(context().tools.command(tool, std::move(args)));
  if (!output || (need_success && !output->status.success())) return std::nullopt;
  return std::string(text::trim(text::decode_lossy(output->stdout_bytes)));
}

// Reads one key of Contents/Info.plist. A missing key or file makes the tool exit non-zero, which
// gives none.
std::optional<std::string> plist_buddy_print(const std::filesystem::path& app, std::string_view key) {
  return tool_output(platform::tools::kPlistBuddy,
                     {"-c", "Print :" + std::string(key), text::decode_lossy((app / "Contents/Info.plist").native())},
                     true);
}

// Walks sources, then macos, then x64; a missing member at any depth yields null.
const json::Value* macos_x64(const json::Value& manifest) {
  const json::Value* found = &manifest;
  for (const char* key : {"sources", "macos", "x64"}) {
    found = json::member(*found, key);
    if (found == nullptr) return nullptr;
  }
  return found;
}

// A key present with another type, such as a number for url, is treated like a missing one.
std::optional<std::string> x64_string(const json::Value& manifest, std::string_view key) {
  const json::Value* entry = macos_x64(manifest);
  const json::Value* value = entry ? json::member(*entry, key) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only the host is used, for failure texts; "unknown" when the address does not parse or has no
// host.
std::string host_for_messages(std::string_view address) {
  const auto url = platform::parse_absolute_url(address);
  return url && !url->host.empty() ? url->host : "unknown";
}

// Redirects are followed only to HTTPS, with 20 s to connect and 60 s in all.
platform::https::Outcome fetch_manifest(const std::string& address) {
  using namespace std::chrono_literals;
  return platform::https::perform({.url = address,
                                   .connect_timeout = 20s,
                                   .total_timeout = 60s,
                                   .redirects = platform::https::Redirects::HttpsOnly});
}

// Turns the outcome into a manifest or a short reason: connection failure, non-2xx status, or a
// body that strict JSON parsing rejects.
Result<json::Value> read_manifest(const std::string& address, platform::https::Outcome response) {
  if (!response) return fail("连接失败（" + response.error().description + "）");
  if (response->status < 200 || response->status > 299) {
    return fail("HTTP 状态失败（" + platform::http_status_error_text(response->status, address) + "）");
  }
  auto manifest = json::parse_strict(response->body);
  if (!manifest) return fail("JSON 解析失败（" + manifest.error() + "）");
  return manifest;
}

// One leading '+' is dropped. An empty part, non-decimal text, trailing characters or an overflow
// all give 0. For example, "14" gives 14, "+3" gives 3 and "0-beta" gives 0.
std::uint64_t version_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

// The order is the search order: per-user before system, ChatGPT before Codex. Without a home
// folder the per-user entries become the relative paths "Applications/…".
std::vector<std::filesystem::path> bundle_candidates() {
  const std::filesystem::path home = platform::home_only().value_or(std::filesystem::path());
  return {home / "Applications/ChatGPT.app", context().system_path("/Applications/ChatGPT.app"),
          home / "Applications/Codex.app", context().system_path("/Applications/Codex.app")};
}

bool is_macos_codex_bundle(const std::filesystem::path& app) {
  // Without an Info.plist the tool can only fail; not starting it keeps every adapter
  // built for a command (several per apply) from starting four processes for nothing.
  std::error_code missing;
  // An error while checking existence counts as absent.
  if (!std::filesystem::exists(app / "Contents/Info.plist", missing)) return false;
  // A failed read gives none, which never equals the identifier.
  return plist_buddy_print(app, "CFBundleIdentifier") == kCodexBundleId;
}

// An empty printed value counts as absent, the same as a failed read.
std::optional<std::string> macos_bundle_version(const std::filesystem::path& app) {
  auto version = plist_buddy_print(app, "CFBundleShortVersionString");
  if (!version || version->empty()) return std::nullopt;
  return version;
}

// Non-Codex candidates are skipped. The first Codex bundle for which defaults prints something
// wins, so an empty result lets the search move on.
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

// Splits at every dot and always pushes one part per piece. So "" gives [0], "2.0.14" gives
// [2,0,14] and "1..2" gives [1,0,2]. Vector ordering makes [2,1] less than [2,1,0].
std::vector<std::uint64_t> version_key(std::string_view version) {
  std::vector<std::uint64_t> key;
  while (true) {
    const auto dot = version.find('.');
    key.push_back(version_part(version.substr(0, dot)));
    if (dot == std::string_view::npos) return key;
    version.remove_prefix(dot + 1);
  }
}

// A fetch that parsed but names no macOS x64 version is still a failure. The loader then moves on
// to the next source.
std::optional<json::Value> record_manifest_attempt(std::string_view host, Result<json::Value> attempt,
                                                   std::vector<std::string>& failures) {
  if (!attempt) {
    failures.push_back(std::string(host) + ": " + attempt.error());
    return std::nullopt;
  }
  if (manifest_current_version(*attempt)) return std::move(*attempt);
  failures.push_back(std::string(host) + ": 返回内容缺少当前系统和架构对应的 Codex 版本");
  return std::nullopt;
}

// Tries the portal, then the mirror, and returns the first usable manifest. Only a client setup
// failure stops early, since it would fail for every source. All other failures are collected and
// joined with "；", e.g. "a: why；b: why".
Result<json::Value> load_distribution_manifest() {
  const auto& settings = context().settings;
  const std::string sources[] = {settings.portal_production_origin + "/api/client/codex-distribution",
                                 settings.codex_mirror_origin + "/latest/manifest"};
  std::vector<std::string> failures;
  for (const auto& source : sources) {
    auto response = fetch_manifest(source);
    // Without a client no source can be asked.
    if (!response && response.error().phase == platform::https::Failure::Phase::Setup) {
      return fail("创建 Codex 版本检查器失败：" + response.error().description);
    }
    if (auto manifest = record_manifest_attempt(host_for_messages(source), read_manifest(source, std::move(response)),
                                                failures)) {
      return std::move(*manifest);
    }
  }
  std::string joined;
  for (const auto& failure : failures) joined += (joined.empty() ? "" : "；") + failure;
  return fail("读取 Codex 版本信息失败，所有来源均不可用：" + joined);
}

// Surrounding whitespace is trimmed, and a blank value counts as absent.
std::optional<std::string> manifest_current_version(const json::Value& manifest) {
  auto version = x64_string(manifest, "bundleShortVersion");
  if (!version) return std::nullopt;
  std::string trimmed(text::trim(*version));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A relative or non-HTTPS url counts as absent, and check() then reports an empty download URL.
std::optional<std::string> manifest_download_url(const json::Value& manifest) {
  auto url = x64_string(manifest, "url");
  if (!url || !is_https_url(*url)) return std::nullopt;
  return url;
}

// The digest as written, not validated here; the install compares it case-insensitively.
std::optional<std::string> manifest_macos_sha256(const json::Value& manifest) { return x64_string(manifest, "sha256"); }

// Only "ChatGPT" and "Codex" pass; anything else, including an absent name, gives none.
std::optional<std::string> manifest_macos_app_name(const json::Value& manifest) {
  auto name = x64_string(manifest, "bundleName");
  if (name != "ChatGPT" && name != "Codex") return std::nullopt;
  return name;
}

bool is_https_url(std::string_view address) {
  const auto url = platform::parse_absolute_url(address);
  return url && url->scheme == "https" && !url->host.empty();
}

Result<std::filesystem::path> install_macos_dmg(const std::filesystem::path& image, const std::string& app_name,
                                                const ProgressReporter& report) {
  // Codex settings: no source check, strict cleanup, and staging kept after a failed copy. ditto
  // preserves resource forks, extended attributes and ACLs.
  disk_image::Variant codex{
      .app_name = app_name,
      .mount_name_prefix = "tavo-codex-mount-",
      .verify_source = {},
      .verify_staging = [](const std::filesystem::path& staging) -> Status {
        // A staged copy that codesign rejects is removed before failing. If codesign could not
        // run, the copy stays and is cleared by the next install's staging cleanup.
        auto verified = disk_image::run_tool_succeeds(platform::tools::kCodesign,
                                                      {"--verify", "--deep", "--strict", text::display_path(staging)});
        if (!verified) return fail("校验 Codex 应用签名失败：" + verified.error());
        if (*verified) return {};
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return fail("Codex 应用签名校验失败，已拒绝安装");
      },
      .ditto_options = {"--rsrc", "--extattr", "--acl"},
      .keep_staging_after_failed_copy = true,
      .strict_cleanup = true,
      .missing_home = "找不到当前用户目录，无法安装 Codex",
      .mount_folder_failed = "创建 Codex 临时挂载目录失败：",
      .attach_not_started = "挂载 Codex 安装包失败：",
      .attach_failed = "挂载 Codex 安装包失败，请检查磁盘工具权限",
      .listing_failed = "读取 Codex 安装包失败：",
      .bundle_not_found = "Codex 安装包中没有找到 " + app_name + ".app",
      .staging_cleanup_failed = [](const std::filesystem::path&,
                                   std::string_view error) { return "清理上次未完成的 Codex 安装失败：" + std::string(error); },
      .previous_cleanup_failed = [](const std::filesystem::path&,
                                    std::string_view error) { return "清理上次 Codex 备份失败：" + std::string(error); },
      .copy_not_started = "复制 Codex.app 失败：",
      .copy_failed = "复制 Codex.app 失败，请检查用户 Applications 目录权限",
      .backup_failed = "备份当前 Codex 版本失败：",
      .swap_failed = "切换到新 Codex 版本失败：",
      .previous_removal_failed = "新 Codex 已安装，但清理旧版本备份失败：",
      .detach_not_started = "卸载 Codex 安装包失败：",
      .detach_failed_after_install = "Codex 已复制，但临时安装包未能卸载，请稍后重试",
      .before_attach = [&] { report("installing", "正在打开 Codex 安装包…"); },
  };
  return disk_image::install(image, codex);
}

// The manifest is loaded first, so an unreachable manifest fails the whole check even when Codex
// is installed. With no install, available is true, offering a fresh install.
Result<CodexUpdateStatus> check() {
  TAVO_ASSIGN_OR_RETURN(const json::Value manifest, load_distribution_manifest());
  CodexUpdateStatus status;
  // A manifest is only accepted with a version.
  status.latest_version = manifest_current_version(manifest).value_or("");
  status.current_version = installed_version();
  status.installed = status.current_version.has_value();
  if (status.installed) status.installation_type = "macos_app";
  if (!status.current_version) {
    status.available = true;
    status.detail = "未检测到 Codex，可直接下载安装";
  } else {
    // Numeric comparison, e.g. latest "2.1" against installed "2.0.14" is [2,1] > [2,0,14], so an
    // update is available.
    status.available = version_key(*status.latest_version) > version_key(*status.current_version);
    status.detail = status.available ? "发现可用更新" : "当前已是最新版本";
  }
  status.download_url = manifest_download_url(manifest).value_or("");
  status.manifest_app_name = manifest_macos_app_name(manifest);
  status.manifest_sha256 = manifest_macos_sha256(manifest);
  return status;
}

}  // namespace tavo::clients::codex_update
