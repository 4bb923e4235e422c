/*
 * Splits absolute URLs with libcurl's URL API into the parts that origin checks compare, and
 * formats HTTP status errors. parse_absolute_url gives up when no handle can be made or curl
 * rejects the text, and a part that curl does not report is left empty. same_origin compares
 * scheme, host in ASCII lower case, and port, taking a missing port from the scheme.
 */
#include "platform/url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "platform/http_status.h"
#include "platform/text.h"

namespace tavo::platform {
namespace {

std::string_view status_class(long status) {
  if (status >= 400 && status < 500) return "client error";
  if (status >= 500 && status < 600) return "server error";
  // Codes outside 400–599, such as 302, read as unexpected.
  return "unexpected";
}

}  // namespace

std::optional<UrlParts> parse_absolute_url(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(address);
  // CURLU_NON_SUPPORT_SCHEME lets schemes that curl cannot fetch parse as well; the text must
  // still carry a scheme.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto part = [&](CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    std::string found;
    // curl allocates the returned text, so it is copied into a std::string and handed back to
    // curl_free.
    if (curl_url_get(handle.get(), which, &value, flags) == CURLUE_OK && value != nullptr) found = value;
    curl_free(value);
    return found;
  };
  UrlParts parts{text::ascii_lower(part(CURLUPART_SCHEME)), part(CURLUPART_HOST), std::nullopt,
                 part(CURLUPART_USER, CURLU_URLDECODE), part(CURLUPART_PASSWORD, CURLU_URLDECODE)};
  if (const std::string port = part(CURLUPART_PORT); !port.empty()) {
    long number = 0;
    std::from_chars(port.data(), port.data() + port.size(), number);
    parts.port = number;
  }
  return parts;
}

bool same_origin(const UrlParts& one, const UrlParts& other) {
  const auto effective_port = [](const UrlParts& url) -> long {
    if (url.port) return *url.port;
    if (url.scheme == "https") return 443;
    if (url.scheme == "http") return 80;
    // Other schemes without a port compare as 0, so two such URLs with the same scheme and host
    // match.
    return 0;
  };
  return one.scheme == other.scheme && text::ascii_lower(one.host) == text::ascii_lower(other.host) &&
         effective_port(one) == effective_port(other);
}

std::string http_status_error_text(long status, std::string_view url) {
  std::string code = std::to_string(status);
  if (const auto reason = reason_phrase(status)) code += " " + std::string(*reason);
  return "HTTP status " + std::string(status_class(status)) + " (" + code + ") for url (" + std::string(url) + ")";
}

}  // namespace tavo::platform
