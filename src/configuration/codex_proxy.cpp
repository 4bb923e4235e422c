/*
 * Reads and rewrites the proxy setting in Codex's .env file. The text is split into lines, and
 * each line is parsed into a trimmed, unquoted key and value. Reading returns the first non-empty
 * value in the priority order of the proxy variables. Writing keeps every non-proxy line as it
 * was, drops all proxy lines and trailing blank lines, and appends one HTTPS_PROXY line. The new
 * value is checked for scheme and for line-breaking characters before the file is replaced under
 * the client change lock.
 */
#include "configuration/codex_proxy.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/change_lock.h"
#include "core/codex_paths.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace tavo::configuration {
namespace {

// The order is the read priority: HTTPS_PROXY beats ALL_PROXY, which beats HTTP_PROXY. Keys are
// compared ignoring case, so each pair matches the same keys.
constexpr std::array<std::string_view, 6> kProxyVariables = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                             "all_proxy",   "HTTP_PROXY",  "http_proxy"};
constexpr std::array<std::string_view, 4> kProxySchemes = {"http://", "https://", "socks5://", "socks5h://"};

// Splits on LF and drops a CR only when it precedes an LF. For example, "a\r\nb" gives "a" and
// "b". A trailing newline adds no empty last line, and empty text gives no lines.
std::vector<std::string_view> env_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::optional<EnvSetting> setting_of(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.starts_with('#')) return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = text::trim(trimmed.substr(equals + 1));
  while (!value.empty() && (value.front() == '\'' || value.front() == '"')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\'' || value.back() == '"')) value.remove_suffix(1);
  return EnvSetting{text::trim(trimmed.substr(0, equals)), value};
}

// The case folding covers ASCII letters only.
bool same_key(std::string_view key, std::string_view name) { return text::ascii_lower(key) == text::ascii_lower(name); }

bool is_proxy_setting(std::string_view line) {
  const auto setting = setting_of(line);
  return setting && std::any_of(kProxyVariables.begin(), kProxyVariables.end(),
                                [&](std::string_view name) { return same_key(setting->key, name); });
}

// A value that could end the line or open a quote would write settings of its own.
bool could_inject_lines(std::string_view proxy) {
  for (std::size_t offset = 0; offset < proxy.size();) {
    const char32_t c = text::next_scalar(proxy, offset);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == '"') return true;
  }
  return false;
}

bool has_white_space(std::string_view proxy) {
  for (std::size_t offset = 0; offset < proxy.size();) {
    if (text::is_unicode_whitespace(text::next_scalar(proxy, offset))) return true;
  }
  return false;
}

Result<std::optional<std::string>> new_proxy_of(const std::optional<std::string>& argument) {
  // An absent or blank argument means "remove the proxy", not an error.
  if (!argument) return std::optional<std::string>{};
  const std::string_view proxy = text::trim(*argument);
  if (proxy.empty()) return std::optional<std::string>{};
  const bool known_scheme = std::any_of(kProxySchemes.begin(), kProxySchemes.end(),
                                        [&](std::string_view scheme) { return proxy.starts_with(scheme); });
  if (!known_scheme) return fail("代理地址需以 http://、https://、socks5:// 或 socks5h:// 开头");
  if (could_inject_lines(proxy)) return fail("代理地址不能包含换行、控制字符或双引号");
  return std::optional<std::string>(proxy);
}

// The current text; a missing file is empty. A file we cannot read whole as UTF-8 is
// refused, so that rewriting it never drops the user's lines.
Result<std::string> current_env_text(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (bytes.error().not_found()) return std::string();
    return fail("读取 ~/.codex/.env 失败：" + bytes.error().message);
  }
  if (!text::is_valid_utf8(*bytes)) return fail("读取 ~/.codex/.env 失败：文件不是有效的 UTF-8 文本");
  return std::move(*bytes);
}

}  // namespace

std::vector<EnvSetting> env_settings(std::string_view text) {
  std::vector<EnvSetting> settings;
  for (const auto line : env_lines(text)) {
    if (auto setting = setting_of(line)) settings.push_back(*setting);
  }
  return settings;
}

std::optional<std::string> proxy_from_env_text(std::string_view text) {
  const auto settings = env_settings(text);
  for (const auto name : kProxyVariables) {
    for (const auto& setting : settings) {
      // Empty values are skipped, so "HTTPS_PROXY=" does not hide a later ALL_PROXY.
      if (!setting.value.empty() && same_key(setting.key, name)) return std::string(setting.value);
    }
  }
  return std::nullopt;
}

Result<std::optional<std::string>> get_codex_proxy() {
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_env_path());
  std::error_code error;
  // A missing file, or an error while checking for one, yields no proxy without reading anything.
  if (!std::filesystem::exists(path, error)) return std::optional<std::string>{};
  TAVO_ASSIGN_OR_RETURN(const auto text, current_env_text(path));
  return proxy_from_env_text(text);
}

Status set_codex_proxy(const std::optional<std::string>& proxy) {
  TAVO_ASSIGN_OR_RETURN(const auto path, codex_env_path());
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail("创建 ~/.codex 失败：" + platform::os_error_text(error));
  // The file is read and the new value validated before anything is written, so an unreadable file
  // or a bad proxy leaves the file untouched.
  TAVO_ASSIGN_OR_RETURN(const auto current, current_env_text(path));
  TAVO_ASSIGN_OR_RETURN(const auto new_proxy, new_proxy_of(proxy));

  // The kept lines are views into current, which stays alive until the new text is built.
  std::vector<std::string_view> kept;
  for (const auto line : env_lines(current)) {
    if (!is_proxy_setting(line)) kept.push_back(line);
  }
  while (!kept.empty() && text::trim(kept.back()).empty()) kept.pop_back();

  std::string text;
  // Every kept line is ended with LF, so a CRLF file comes back with LF endings.
  for (const auto line : kept) text.append(line).append("\n");
  if (new_proxy) {
    // The value is quoted only when it contains whitespace. It cannot contain a double quote,
    // because those were refused.
    text += has_white_space(*new_proxy) ? "HTTPS_PROXY=\"" + *new_proxy + "\"\n" : "HTTPS_PROXY=" + *new_proxy + "\n";
  }
  auto written = atomic_file::replace_bytes(path, text);
  if (!written) return fail("写入 ~/.codex/.env 失败：" + written.error().message);
  return {};
}

void register_codex_proxy_commands(commands::CommandTable& table) {
  table.add({"get_codex_proxy", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto proxy, get_codex_proxy());
               return proxy ? json::Ordered(*proxy) : json::Ordered(nullptr);
             }});
  table.add({"set_codex_proxy", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto proxy, call.args.optional_text("proxy"));
               TAVO_RETURN_IF_ERROR(set_codex_proxy(proxy));
               return json::Ordered(nullptr);
             }});
}

}  // namespace tavo::configuration
