/*
 * Finds the mirror's latest desktop package and checks what is downloaded and installed.
 * resolve_artifact reads the mirror's manifest for the offered version and, when the package entry
 * is well formed and on a trusted host, the expected size and SHA-256. The download address is
 * always the mirror's own package URL. verify_download holds a download to those expectations, and
 * install_macos installs a disk image through disk_image::install with the bundle's signature and
 * identifier checked. diagnostic_error_code maps error text to a short code.
 */
#include "clients/claude_desktop_update.h"

#include <chrono>
#include <vector>

#include "clients/codex_update.h"
#include "clients/disk_image_install.h"
#include "context.h"
#include "core/client_paths.h"
#include "platform/https.h"
#include "platform/text.h"
#include "platform/url.h"

namespace tavo::clients::claude_desktop_update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestTrustedUrl = 4096;
// At most this many Unicode scalars of codesign's complaint reach the user.
constexpr std::size_t kShownSignatureError = 300;

// An address that cannot be parsed gives an empty host, which is_trusted_download_url never
// matches.
std::string host_of(std::string_view address) {
  const auto url = platform::parse_absolute_url(address);
  return url ? text::ascii_lower(url->host) : std::string();
}

std::optional<std::string> offered_version(const json::Value& manifest) {
  const json::Value* version = json::member(manifest, "version");
  if (version == nullptr || !version->is_string()) return std::nullopt;
  std::string trimmed(text::trim(version->get<std::string>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The universal macOS build is preferred; x64 is used only when there is no universal entry.
const json::Value* package_entry(const json::Value& manifest) {
  const json::Value* sources = json::member(manifest, "sources");
  const json::Value* macos = sources ? json::member(*sources, "macos") : nullptr;
  if (macos == nullptr) return nullptr;
  if (const json::Value* universal = json::member(*macos, "universal")) return universal;
  return json::member(*macos, "x64");
}

// Absent and null give no value; a value that breaks the rule makes the entry defective.
Result<std::optional<std::uint64_t>> expected_size(const json::Value& entry) {
  const json::Value* length = json::member(entry, "contentLength");
  if (length == nullptr || length->is_null()) return std::nullopt;
  // A whole number: a fraction or an exponent form reads as a float and is refused.
  if (length->is_number_unsigned() && length->get<std::uint64_t>() > 0) return length->get<std::uint64_t>();
  // Zero, negative numbers and strings such as "1024" all make the entry defective.
  if (length->is_number_integer() && length->get<std::int64_t>() > 0) {
    return static_cast<std::uint64_t>(length->get<std::int64_t>());
  }
  return fail("contentLength");
}

bool is_lower_hex_digest(std::string_view digest) {
  return digest.size() == 64 &&
         digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Result<std::optional<std::string>> expected_sha256(const json::Value& entry) {
  const json::Value* sha = json::member(entry, "sha256");
  if (sha == nullptr || sha->is_null()) return std::nullopt;
  if (!sha->is_string()) return fail("sha256");
  // Trimmed and lowercased before the check, so surrounding spaces and uppercase hex letters are
  // accepted.
  std::string digest = text::ascii_lower(text::trim(sha->get<std::string>()));
  if (!is_lower_hex_digest(digest)) return fail("sha256");
  return digest;
}

Result<json::Value> fetch_manifest() {
  using namespace std::chrono_literals;
  // Allows 15 s in all, follows only https redirects and uses no proxy. A non-2xx status or
  // malformed JSON fails, and resolve_artifact then falls back.
  auto response = platform::https::perform({.url = manifest_url(),
                                            .total_timeout = 15s,
                                            .redirects = platform::https::Redirects::HttpsOnly,
                                            .proxy = platform::https::ProxyPolicy::Off});
  if (!response) return fail(response.error().description);
  if (response->status < 200 || response->status > 299) return fail("status");
  return json::parse_strict(response->body);
}

}  // namespace

std::string manifest_url() { return context().settings.claude_desktop_mirror_origin + "/latest/manifest"; }
std::string package_url() { return context().settings.claude_desktop_mirror_origin + "/latest/mac"; }

DesktopArtifact resolve_artifact() {
  auto manifest = fetch_manifest();
  // Without a manifest there is no version, size or digest, so verify_download later checks
  // nothing.
  DesktopArtifact artifact = manifest ? pick_from_manifest(*manifest, package_url(), "dmg")
                                      : DesktopArtifact{.download_url = package_url(), .kind = "dmg"};
  // Only the mirror's own package address is ever fetched; the manifest's entry decides
  // whether its size and digest are expected.
  artifact.download_url = package_url();
  return artifact;
}

DesktopArtifact pick_from_manifest(const json::Value& manifest, const std::string& fallback_url, const std::string& kind) {
  // Every failed check returns this fallback, which keeps the offered version but expects no size
  // and no digest, so one defective field drops both.
  DesktopArtifact fallback{.download_url = fallback_url, .kind = kind, .offered_version = offered_version(manifest)};
  const json::Value* entry = package_entry(manifest);
  const json::Value* url = entry ? json::member(*entry, "url") : nullptr;
  if (url == nullptr || !url->is_string()) return fallback;
  const std::string address(text::trim(url->get<std::string>()));
  if (!is_trusted_download_url(address)) return fallback;
  auto size = expected_size(*entry);
  auto sha256 = expected_sha256(*entry);
  if (!size || !sha256) return fallback;
  return DesktopArtifact{address, kind, *size, std::move(*sha256), std::move(fallback.offered_version)};
}

// Trusted only if it is https with a non-empty host equal, ignoring ASCII case, to the host of the
// update endpoint, the mirror origin or one of the two configured vendor hosts. Settings left
// empty match nothing.
bool is_trusted_download_url(std::string_view address) {
  if (address.size() > kLongestTrustedUrl) return false;
  const auto url = platform::parse_absolute_url(address);
  if (!url || url->scheme != "https" || url->host.empty()) return false;
  const auto& settings = context().settings;
  const std::string host = text::ascii_lower(url->host);
  for (const std::string& trusted : {host_of(settings.update_endpoint), host_of(settings.claude_desktop_mirror_origin),
                                     text::ascii_lower(settings.claude_desktop_vendor_download_host),
                                     text::ascii_lower(settings.claude_desktop_vendor_api_host)}) {
    if (!trusted.empty() && host == trusted) return true;
  }
  return false;
}

Status verify_download(const DesktopArtifact& artifact, std::uint64_t received, std::string_view sha256) {
  // Size is checked first: a package one byte short fails here, with both counts shown, before any
  // digest is compared.
  if (artifact.expected_size && received != *artifact.expected_size) {
    return fail("安装包不完整：只收到 " + std::to_string(received) + " 字节，应有 " +
                std::to_string(*artifact.expected_size) + " 字节，请检查网络后重试");
  }
  // With no expected digest, the size check, if there was one, is the only check.
  if (!artifact.expected_sha256) return {};
  if (sha256.size() == artifact.expected_sha256->size() && text::ascii_lower(sha256) == text::ascii_lower(*artifact.expected_sha256)) {
    return {};
  }
  return fail("安装包 SHA-256 校验失败，已拒绝安装");
}

std::optional<std::string> installed_version() {
  // With no resolvable client paths there is nothing to look in; otherwise the first candidate
  // bundle that yields a version wins.
  if (!paths(ClientKind::Claude)) return std::nullopt;
  for (const auto& candidate : client_install_candidates(ClientKind::Claude)) {
    if (auto version = codex_update::macos_bundle_version(candidate)) return version;
  }
  return std::nullopt;
}

Status verify_macos_bundle(const fs::path& bundle) {
  const std::string bundle_text = text::display_path(bundle);
  // Two checks, in order: codesign must accept the whole bundle with deep, strict verification,
  // then PlistBuddy must print a bundle identifier with the expected vendor prefix. A failed
  // signature shows codesign's trimmed stderr; a failed identifier check shows the id read, even
  // an empty one.
  auto signature = platform::run(
      context().tools.command(platform::tools::kCodesign, {"--verify", "--deep", "--strict", "--verbose=1", bundle_text}));
  if (!signature) return fail("调用 codesign 失败：" + signature.error());
  if (!signature->status.success()) {
    const std::string why = text::decode_lossy(signature->stderr_bytes);
    return fail("Claude.app 签名校验未通过，已拒绝安装：" +
                std::string(text::take_scalars(text::trim(why), kShownSignatureError)));
  }
  auto identifier = platform::run(context().tools.command(
      platform::tools::kPlistBuddy,
      {"-c", "Print :CFBundleIdentifier", text::display_path(bundle / "Contents/Info.plist")}));
  if (!identifier) return fail("读取 Claude.app 信息失败：" + identifier.error());
  const std::string id(text::trim(text::decode_lossy(identifier->stdout_bytes)));
  if (identifier->status.success() && id.starts_with("com.anthropic.")) return {};
  return fail("安装包里的应用不是 Anthropic 官方的 Claude（bundle id：" + id + "），已拒绝安装");
}

Result<fs::path> install_macos(const fs::path& image) {
  const auto cleanup_failed = [](const fs::path& leftover, std::string_view error) {
    return "清理上次未完成的安装失败（" + text::display_path(leftover) + "）：" + std::string(error);
  };
  // verify_macos_bundle serves as both verify_source and verify_staging. Both cleanup failures
  // share one message that names the leftover path.
  const disk_image::Variant claude{
      .app_name = "Claude",
      .mount_name_prefix = "tavo-claude-mount-",
      .verify_source = verify_macos_bundle,
      .verify_staging = verify_macos_bundle,
      .ditto_options = {"--rsrc", "--extattr"},
      .keep_staging_after_failed_copy = false,
      .strict_cleanup = false,
      .missing_home = "找不到当前用户目录，无法安装 Claude Desktop",
      .mount_folder_failed = "创建临时挂载目录失败：",
      .attach_not_started = "挂载安装包失败：",
      .attach_failed = "挂载安装包失败，请检查磁盘工具权限",
      .listing_failed = "读取安装包内容失败：",
      .bundle_not_found = "安装包里没有找到 Claude.app",
      .staging_cleanup_failed = cleanup_failed,
      .previous_cleanup_failed = cleanup_failed,
      .copy_not_started = "复制 Claude.app 失败：",
      .copy_failed = "复制 Claude.app 失败",
      .backup_failed = "备份旧版 Claude.app 失败：",
      .swap_failed = "替换 Claude.app 失败：",
  };
  return disk_image::install(image, claude);
}

std::string diagnostic_error_code(std::string_view error) {
  // Rows are tried in order on the lowercased text, and the first keyword found decides.
  // "permission denied, timeout" matches the permission row before the network row. Text that
  // matches no row gives install.failed.
  const std::string lower = text::unicode_lower(error);
  struct Row {
    std::vector<std::string_view> keywords;
    std::string_view code;
  };
  static const Row kRows[] = {
      {{"校验", "签名", "白名单"}, "install.verify"},
      {{"权限", "denied", "拒绝"}, "install.permission"},
      {{"连接", "下载", "中断", "超时", "timeout"}, "install.network"},
      {{"空间"}, "install.disk"},
  };
  for (const auto& row : kRows) {
    for (auto keyword : row.keywords) {
      if (lower.find(keyword) != std::string::npos) return std::string(row.code);
    }
  }
  return "install.failed";
}

}  // namespace tavo::clients::claude_desktop_update
