#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::platform {

// The parts of an absolute URL that the system judges addresses by.
struct UrlParts {
  std::string scheme;        // lower case
  std::string host;          // as written; empty when the URL has none
  std::optional<long> port;  // none when the URL names none
  std::string user;          // percent-decoded; empty when none
  std::string password;      // percent-decoded; empty when none
};

// None when the text is not an absolute URL (a scheme is required) or names a port
// beyond 65535.
std::optional<UrlParts> parse_absolute_url(std::string_view address);

// Scheme, host (ASCII case ignored) and port (the scheme's default when none is named)
// are the same.
bool same_origin(const UrlParts& one, const UrlParts& other);

// "HTTP status client error (404 Not Found) for url (<url>)": how the HTTPS client's
// status error reads inside the messages that embed it.
std::string http_status_error_text(long status, std::string_view url);

}  // namespace tavo::platform
