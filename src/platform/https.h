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

// Where a request may follow a redirect. A request that carries a password, token or key
// follows none, or only same-origin https ones; other requests follow https ones only.
enum class Redirects {
  None,             // a 3xx is the answer
  SameOriginHttps,  // up to 10, each to https on the request's own scheme, host and port
  HttpsOnly,        // up to 10, each to an https address
};

// A value every request must name: it has no default, so leaving it out does not compile.
template <class T>
struct Required {
  constexpr Required(T chosen) : value(chosen) {}  // NOLINT(google-explicit-constructor)
  T value;
};

// A proxy the client can use. Its credentials stay apart from its address, so that no
// text the client writes (its error descriptions included) can hold them.
struct Proxy {
  std::string address;  // scheme://host[:port], without credentials
  std::string user;     // decoded; empty when none
  std::string password;
  bool operator==(const Proxy&) const = default;
};

// The proxy `address` names, when it has a scheme of http, https, socks5 or socks5h (http
// when it names none), a host and no port outside 1 to 65535; none otherwise.
std::optional<Proxy> usable_proxy(std::string_view address);

enum class ProxyPolicy {
  // The first usable proxy of the standard variables for the request's scheme
  // (<scheme>_proxy, then all_proxy, lower case first), bypassed for the hosts no_proxy
  // names; none when none is usable.
  Environment,
  Off,
  Given,  // Request::given_proxy alone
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

  Required<Redirects> redirects;
  ProxyPolicy proxy = ProxyPolicy::Environment;
  Proxy given_proxy;

  // Streams the body instead of collecting it; returning false aborts the transfer.
  std::function<bool(std::string_view chunk)> on_body;
  // Called once with the final answer's status and headers (its body still empty) as soon
  // as its head has arrived; returning false aborts the transfer.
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
    Send,      // no answer at all: resolving, connecting, TLS, sending or a redirect failed
    NoStatus,  // the request went out but no answer's head came back
    Body,      // the final answer's head came, then its body broke (or the stream was aborted)
  };
  Phase phase;
  bool timed_out = false;
  bool aborted = false;  // on_head or on_body asked to stop
  std::string description;
  long status = 0;  // the final answer's, when its head came (phase Body)
  bool stopped = false;  // the exit's stop signal ended the transfer
};

// Whether `policy` lets a request to `from` follow a redirect to `to`.
bool redirect_allowed(Redirects policy, std::string_view from, std::string_view to);

using Outcome = std::expected<Response, Failure>;

// One request, one attempt. Blocking; safe to call from any thread. Once the context's
// stop signal is raised, a transfer under way ends at once and none starts.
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
