#include "platform/https.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "context.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/url.h"

namespace tavo::platform::https {
namespace {

constexpr long kMostRedirects = 10;
constexpr std::array<std::string_view, 4> kProxySchemes = {"http", "https", "socks5", "socks5h"};

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool follows_redirects(Redirects policy) { return policy != Redirects::None; }

// One answer's head as it arrives, line by line; several come in one transfer when a
// redirect is followed or the server sends an interim 1xx.
struct Head {
  long status = 0;
  bool names_location = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Head head;
  bool final_head_reported = false;
  bool redirect_refused = false;
  bool aborted = false;
  Response response;
};

long status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  std::from_chars(status_line.data() + space + 1, status_line.data() + status_line.size(), status);
  return status;
}

std::optional<std::uint64_t> content_length(const Response& head) {
  const auto value = head.header("content-length");
  std::uint64_t length = 0;
  if (!value || std::from_chars(value->data(), value->data() + value->size(), length).ec != std::errc()) {
    return std::nullopt;
  }
  return length;
}

// A head is the answer's unless it is interim or a redirect the client goes on to follow
// (libcurl follows every 3xx that names a location).
bool is_final(const Head& head, Redirects policy) {
  if (head.status >= 100 && head.status < 200) return false;
  return !(follows_redirects(policy) && head.status >= 300 && head.status < 400 && head.names_location);
}

// Hands the final answer's head to on_head the moment it is complete; false to abort.
bool end_of_head(Transfer& transfer) {
  if (!is_final(transfer.head, transfer.request->redirects.value)) return true;
  transfer.final_head_reported = true;
  transfer.response.status = transfer.head.status;
  transfer.response.headers = std::move(transfer.head.headers);
  transfer.response.content_length = content_length(transfer.response);
  if (!transfer.request->on_head || transfer.request->on_head(transfer.response)) return true;
  transfer.aborted = true;
  return false;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->head = Head{status_of(line)};
  } else if (line == "\r\n" || line == "\n") {
    if (!end_of_head(*transfer)) return 0;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = text::ascii_lower(line.substr(0, colon));
    std::string value(text::trim(text::decode_lossy(line.substr(colon + 1))));
    if (name == "location" && !value.empty()) transfer->head.names_location = true;
    transfer->head.headers.emplace_back(std::move(name), std::move(value));
  }
  return size * count;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * count);
  if (!transfer->request->on_body) {
    transfer->response.body.append(chunk);
  } else if (!transfer->request->on_body(chunk)) {
    transfer->aborted = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  return chunk.size();
}

// Runs before each request goes out, its connection made: a followed redirect goes no
// further than the policy allows, so nothing of the request reaches a refused address.
int on_request_ready(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  long redirects = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects == 0) return CURL_PREREQFUNC_OK;
  const char* target = nullptr;
  curl_easy_getinfo(transfer->curl, CURLINFO_EFFECTIVE_URL, &target);
  if (target != nullptr && redirect_allowed(transfer->request->redirects.value, transfer->request->url, target)) {
    return CURL_PREREQFUNC_OK;
  }
  transfer->redirect_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Trusts the extra CA file beside the default roots (replacing CAINFO would drop them).
CURLcode add_extra_ca(CURL*, void* ssl_context, void* path_pointer) {
  const auto* path = static_cast<const std::string*>(path_pointer);
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path->c_str(), "r"), BIO_free);
  if (!file) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  bool any = false;
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    any = true;
  }
  return any ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// What ScopedClientCreationFailure asked for while one lives.
class InjectedCreationFailure {
 public:
  static InjectedCreationFailure& instance() {
    static InjectedCreationFailure injected;
    return injected;
  }
  void set(std::optional<std::string> description, std::string address_prefix) {
    std::lock_guard guard(lock_);
    description_ = std::move(description);
    address_prefix_ = std::move(address_prefix);
  }
  // The description when a request to `address` must fail.
  std::optional<std::string> for_address(std::string_view address) {
    std::lock_guard guard(lock_);
    if (!description_ || !address.starts_with(address_prefix_)) return std::nullopt;
    return description_;
  }

 private:
  std::mutex lock_;
  std::optional<std::string> description_;
  std::string address_prefix_;
};

Failure::Phase phase_of(CURLcode code, const Transfer& transfer) {
  // Until the final answer's head is complete, a redirect hop's status is no answer.
  if (transfer.final_head_reported) return Failure::Phase::Body;
  if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE) {
    return Failure::Phase::NoStatus;
  }
  return Failure::Phase::Send;
}

std::string failure_description(CURLcode code, const Transfer& transfer, const char* error_buffer) {
  if (transfer.redirect_refused) return "the request may not follow the redirect it was answered with";
  return error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
}

// The first usable proxy among the variables, in order; an empty or unusable one is passed over.
std::optional<Proxy> first_usable_proxy(std::initializer_list<const char*> variables) {
  for (const char* name : variables) {
    const auto value = env_var(name);
    if (!value) continue;
    if (auto proxy = usable_proxy(text::trim(*value))) return proxy;
  }
  return std::nullopt;
}

// The proxy libcurl would take from the environment for the request's scheme, but checked
// first. HTTP_PROXY is not read for http: a CGI program gets it from a request header.
std::optional<Proxy> environment_proxy(std::string_view url) {
  const auto parts = parse_absolute_url(url);
  const bool https = parts && parts->scheme == "https";
  auto proxy = https ? first_usable_proxy({"https_proxy", "HTTPS_PROXY"}) : first_usable_proxy({"http_proxy"});
  if (!proxy) proxy = first_usable_proxy({"all_proxy", "ALL_PROXY"});
  return proxy;
}

std::string environment_no_proxy() {
  if (auto hosts = env_var("no_proxy")) return *hosts;
  return env_var("NO_PROXY").value_or("");
}

// Tells libcurl every proxy setting, so that it never reads a proxy variable by itself.
void set_proxy(CURL* curl, const Request& request) {
  std::optional<Proxy> proxy;
  std::string bypassed_hosts;
  switch (request.proxy) {
    case ProxyPolicy::Environment:
      proxy = environment_proxy(request.url);
      bypassed_hosts = environment_no_proxy();
      break;
    case ProxyPolicy::Off:
      break;
    case ProxyPolicy::Given:
      proxy = request.given_proxy;
      break;
  }
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->address.c_str() : "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, bypassed_hosts.c_str());
  if (proxy && !proxy->user.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
  }
}

void set_redirects(CURL* curl, Transfer& transfer) {
  if (!follows_redirects(transfer.request->redirects.value)) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    return;
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request_ready);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
}

// Runs the transfer to its end, or none when the stop signal ended it first. The signal's
// descriptor is among those the wait watches, so a transfer that waits for a silent
// server ends the moment the exit raises it.
std::optional<CURLcode> perform_until_stopped(CURL* curl) {
  const auto& stop = context().stopping();
  if (stop.raised()) return std::nullopt;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  curl_waitfd stop_watch{stop.descriptor(), CURL_WAIT_POLLIN, 0};
  std::optional<CURLcode> code;
  for (;;) {
    int running = 0;
    if (const CURLMcode step = curl_multi_perform(multi.get(), &running); step != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (stop.raised()) break;
    if (curl_multi_poll(multi.get(), &stop_watch, 1, 1000, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), curl);
  return code;
}

}  // namespace

std::optional<Proxy> usable_proxy(std::string_view address) {
  const bool names_scheme = address.find("://") != std::string_view::npos;
  const auto parts = parse_absolute_url(names_scheme ? std::string(address) : "http://" + std::string(address));
  if (!parts || parts->host.empty()) return std::nullopt;
  if (std::find(kProxySchemes.begin(), kProxySchemes.end(), parts->scheme) == kProxySchemes.end()) return std::nullopt;
  // The parser has already refused a port beyond 65535.
  if (parts->port && *parts->port < 1) return std::nullopt;
  std::string without_credentials = parts->scheme + "://" + parts->host;
  if (parts->port) without_credentials += ":" + std::to_string(*parts->port);
  return Proxy{std::move(without_credentials), parts->user, parts->password};
}

bool redirect_allowed(Redirects policy, std::string_view from, std::string_view to) {
  if (policy == Redirects::None) return false;
  const auto target = parse_absolute_url(to);
  if (!target || target->scheme != "https") return false;
  if (policy == Redirects::HttpsOnly) return true;
  const auto origin = parse_absolute_url(from);
  return origin && same_origin(*origin, *target);
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string extra_ca_file() { return context().settings.extra_ca_file; }

ScopedClientCreationFailure::ScopedClientCreationFailure(std::string description, std::string address_prefix) {
  InjectedCreationFailure::instance().set(std::move(description), std::move(address_prefix));
}

ScopedClientCreationFailure::~ScopedClientCreationFailure() { InjectedCreationFailure::instance().set(std::nullopt, {}); }

Outcome perform(const Request& request) {
  if (auto injected = InjectedCreationFailure::instance().for_address(request.url)) {
    return std::unexpected(Failure{Failure::Phase::Setup, false, false, std::move(*injected)});
  }
  ensure_global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return std::unexpected(Failure{Failure::Phase::Setup, false, false, "could not create an HTTP client"});
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.request = &request;
  transfer.curl = curl;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is no head of the answer's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);

  const std::string ca_file = extra_ca_file();
  if (!ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_file);
  }

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // curl would otherwise add "Expect: 100-continue" to larger bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.read_timeout.count() > 0) {
    // Less than one byte per second for the read time-out counts as stalled.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((request.read_timeout.count() + 999) / 1000)));
  }
  set_redirects(curl, transfer);
  set_proxy(curl, request);

  const auto performed = perform_until_stopped(curl);
  if (!performed) {
    return std::unexpected(Failure{.phase = phase_of(CURLE_ABORTED_BY_CALLBACK, transfer),
                                   .description = "the transfer was stopped: the program is ending",
                                   .status = transfer.response.status,
                                   .stopped = true});
  }
  if (const CURLcode code = *performed; code != CURLE_OK) {
    return std::unexpected(Failure{phase_of(code, transfer), code == CURLE_OPERATION_TIMEDOUT, transfer.aborted,
                                   failure_description(code, transfer, error_buffer), transfer.response.status});
  }
  return std::move(transfer.response);
}

}  // namespace tavo::platform::https
