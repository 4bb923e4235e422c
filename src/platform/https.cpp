#include "platform/https.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "context.h"
#include "platform/text.h"

namespace tavo::platform::https {
namespace {

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  bool head_reported = false;
  Response response;
  bool status_seen = false;
  bool aborted = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): forget the previous headers.
    transfer->status_seen = true;
    transfer->response.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = text::ascii_lower(line.substr(0, colon));
    std::string value(text::trim(text::decode_lossy(line.substr(colon + 1))));
    transfer->response.headers.emplace_back(std::move(name), std::move(value));
  }
  return size * count;
}

// Hands the final response's status and headers to on_head, once; false to abort.
bool report_head(Transfer& transfer) {
  if (transfer.head_reported || !transfer.request->on_head) return true;
  transfer.head_reported = true;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) transfer.response.content_length = static_cast<std::uint64_t>(length);
  if (transfer.request->on_head(transfer.response)) return true;
  transfer.aborted = true;
  return false;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * count);
  if (!report_head(*transfer)) return 0;
  if (transfer->request->on_body) {
    if (!transfer->request->on_body(chunk)) {
      transfer->aborted = true;
      return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
  } else {
    transfer->response.body.append(chunk);
  }
  return chunk.size();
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
  // The status seen then was a redirect's, not the answer's: the request never arrived.
  if (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL) return Failure::Phase::Send;
  if (transfer.status_seen) return Failure::Phase::Body;
  if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE) {
    return Failure::Phase::NoStatus;
  }
  return Failure::Phase::Send;
}

}  // namespace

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

  switch (request.redirects) {
    case Redirects::Follow:
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      break;
    case Redirects::HttpsOnly:
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
      break;
    case Redirects::None:
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      break;
  }
  switch (request.proxy) {
    case ProxyPolicy::Environment:
      break;
    case ProxyPolicy::Off:
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
      break;
    case ProxyPolicy::Explicit:
      curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy_url.c_str());
      break;
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return std::unexpected(Failure{phase_of(code, transfer), code == CURLE_OPERATION_TIMEDOUT, transfer.aborted,
                                   std::move(description)});
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) transfer.response.content_length = static_cast<std::uint64_t>(length);
  // A response without a body still reports its head.
  if (!report_head(transfer)) {
    return std::unexpected(Failure{Failure::Phase::Body, false, true, "the transfer was aborted"});
  }
  return std::move(transfer.response);
}

}  // namespace tavo::platform::https
