#include "commands/external_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "context.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavo::commands {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme as the WHATWG parser reads it (an ASCII letter, then letters, digits, "+",
// "-" or "."; then ":"), lower-cased; none when the text has no scheme.
std::optional<std::string> scheme_of(std::string_view url) {
  if (url.empty() || !ascii_alpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return text::ascii_lower(url.substr(0, i));
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool special_with_host(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Whether an address of a special scheme with a host parses. libcurl's parser stands in
// for the WHATWG one, after the two rewrites WHATWG makes first: ASCII tabs and line
// breaks are removed, and any run of "/" or "\" after the scheme reads as "//".
bool special_url_parses(std::string_view url, std::string_view scheme) {
  std::string cleaned;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::size_t rest = scheme.size() + 1;
  while (rest < cleaned.size() && (cleaned[rest] == '/' || cleaned[rest] == '\\')) ++rest;
  std::string rewritten = std::string(scheme) + "://" + cleaned.substr(rest);
  const auto path_start = rewritten.find_first_of("/?#", scheme.size() + 3);
  std::replace(rewritten.begin() + static_cast<std::ptrdiff_t>(std::min(path_start, rewritten.size())),
               rewritten.end(), '\\', '/');
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return false;
  if (curl_url_set(handle.get(), CURLUPART_URL, rewritten.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return false;
  }
  char* host = nullptr;
  const bool has_host = curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0] != '\0';
  curl_free(host);
  return has_host;
}

}  // namespace

Result<std::string> validated_external_url(std::string_view address, std::string_view label) {
  const std::string_view trimmed = text::trim(address);
  const auto scheme = scheme_of(trimmed);
  // Addresses of the other schemes (mailto:, file:, javascript:) always parse.
  if (!scheme || (special_with_host(*scheme) && !special_url_parses(trimmed, *scheme))) {
    return fail(std::string(label) + "的地址格式无效。");
  }
  if (*scheme != "http" && *scheme != "https") return fail(std::string(label) + "只允许使用 HTTP 或 HTTPS。");
  return std::string(trimmed);
}

Status open_in_browser(std::string_view address, std::string_view label) {
  TAVO_ASSIGN_OR_RETURN(const std::string url, validated_external_url(address, label));
  auto spec = context().tools.command(platform::tools::kOpen, {url});
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  auto child = platform::spawn(spec);
  if (!child) return fail("打开" + std::string(label) + "失败：" + child.error());
  auto status = child->wait();
  if (!status || !status->success()) return fail("打开" + std::string(label) + "失败，请检查默认浏览器设置。");
  return {};
}

}  // namespace tavo::commands
