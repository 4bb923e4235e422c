#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one HTTP(S) client of the native side (libcurl). Certificates are always verified;
// the settings' extra CA file is trusted beside the system's roots.
namespace tavo::platform::https {

enum class Redirects {
  Follow,     // up to 10, any of http/https
  None,       // a 3xx is the answer
  HttpsOnly,  // follow, but only to https addresses
};

enum class ProxyPolicy {
  Environment,  // the proxy variables, as the client applies them by default
  Off,
  Explicit,  // Request::proxy_url
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::chrono::milliseconds connect_timeout{0};  // 0: none
  std::chrono::milliseconds total_timeout{0};    // the whole exchange; 0: none
  std::chrono::milliseconds read_timeout{0};     // longest pause between received bytes; 0: none

  Redirects redirects = Redirects::Follow;
  ProxyPolicy proxy = ProxyPolicy::Environment;
  std::string proxy_url;

  // Streams the body instead of collecting it; returning false aborts the transfer.
  std::function<bool(std::string_view chunk)> on_body;
  // Called once with the final status and headers (its body still empty) before any of
  // the body arrives; returning false aborts the transfer.
  std::function<bool(const Response& head)> on_head;
};



struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;                                          // empty when streamed
  std::optional<std::uint64_t> content_length;

  // The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const;
};

struct Failure {
  enum class Phase {
    Setup,     // the client itself could not be made; nothing was attempted
    Send,      // no answer at all: resolving, connecting, TLS or sending failed
    NoStatus,  // the request went out but no status line came back
    Body,      // a status came, then the body broke (or the stream was aborted)
  };
  Phase phase;
  bool timed_out = false;
  bool aborted = false;  // on_body asked to stop
  std::string description;
};

using Outcome = std::expected<Response, Failure>;

// One request, one attempt. Blocking; safe to call from any thread.
Outcome perform(const Request& request);

// For tests of the texts that answer a client that cannot be made: while one lives,
// every request to an address that begins with `address_prefix` (any address when it is
// empty) fails in the Setup phase with this description and sends nothing.
class ScopedClientCreationFailure {
 public:
  explicit ScopedClientCreationFailure(std::string description, std::string address_prefix = {});
  ~ScopedClientCreationFailure();
  ScopedClientCreationFailure(const ScopedClientCreationFailure&) = delete;
  ScopedClientCreationFailure& operator=(const ScopedClientCreationFailure&) = delete;
};

// The PEM file of extra certificates trusted beside the system's roots (the settings'
// extra_ca_file; empty in a release build).
std::string extra_ca_file();

}  // namespace tavo::platform::https
