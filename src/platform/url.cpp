#include "platform/url.h"

#include <curl/curl.h>

#include <memory>

#include "platform/http_status.h"
#include "platform/text.h"

namespace tavo::platform {
namespace {

std::string_view status_class(long status) {
  if (status >= 400 && status < 500) return "client error";
  if (status >= 500 && status < 600) return "server error";
  return "unexpected";
}

}  // namespace

std::optional<UrlParts> parse_absolute_url(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(address);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto part = [&](CURLUPart which) {
    char* value = nullptr;
    std::string found;
    if (curl_url_get(handle.get(), which, &value, 0) == CURLUE_OK && value != nullptr) found = value;
    curl_free(value);
    return found;
  };
  return UrlParts{text::ascii_lower(part(CURLUPART_SCHEME)), part(CURLUPART_HOST)};
}

std::string http_status_error_text(long status, std::string_view url) {
  std::string code = std::to_string(status);
  if (const auto reason = reason_phrase(status)) code += " " + std::string(*reason);
  return "HTTP status " + std::string(status_class(status)) + " (" + code + ") for url (" + std::string(url) + ")";
}

}  // namespace tavo::platform
