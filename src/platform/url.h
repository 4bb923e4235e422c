#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::platform {

// The parts of an absolute URL that the system judges addresses by.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written; empty when the URL has none
};

// None when the text is not an absolute URL (a scheme is required).
std::optional<UrlParts> parse_absolute_url(std::string_view address);

// "HTTP status client error (404 Not Found) for url (<url>)": how the HTTPS client's
// status error reads inside the messages that embed it.
std::string http_status_error_text(long status, std::string_view url);

}  // namespace tavo::platform
