/*
 * Loopback test servers. test_certificate makes one self-signed leaf certificate per process with
 * openssl. MockServer wraps an httplib server on a port the system chooses, serving on its own
 * thread. ScriptedServer sends every GET and POST through a handler the test can swap, and logs
 * each path. RefusingPort holds a port that never accepts, and answer_cut_short fakes a body that
 * ends early.
 */
#include "fakes/mock_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/process.h"

namespace tavo::testing {

const TestCertificate& test_certificate() {
  // A function-local static is initialised once, even with several threads. If the lambda throws,
  // the static stays unset and the next call tries again.
  static const TestCertificate certificate = [] {
    // mkdtemp fills in the XXXXXX in place, making a fresh private folder for each test process.
    char pattern[] = "/tmp/tavo-test-cert-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path folder = pattern;
    TestCertificate made{folder / "cert.pem", folder / "key.pem"};
    platform::ProcessSpec spec;
    spec.program = "openssl";
    // A leaf, not a CA, like the stand-in services' certificate: the client under test
    // trusts it for these two names only.
    spec.args = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                 "-addext", "basicConstraints=critical,CA:FALSE",
                 "-addext", "keyUsage=critical,digitalSignature,keyEncipherment",
                 "-addext", "extendedKeyUsage=serverAuth",
                 "-keyout", made.key_file.string(), "-out", made.cert_file.string()};
    auto output = platform::run(spec);
    // Failing to make the certificate throws out of the initialiser and into whoever first asked
    // for it.
    if (!output || !output->status.success()) throw std::runtime_error("openssl could not make a test certificate");
    return made;
  }();
  return certificate;
}

RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed sin_port asks bind for a free port, which getsockname then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The descriptor is closed here because a constructor that throws gets no destructor call.
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("no port to refuse connections on");
  }
  // The socket is bound but never listens, so connections to this port are refused.
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(socket_); }

MockServer::MockServer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::Https) {
    const auto& certificate = test_certificate();
    server_ = std::make_unique<httplib::SSLServer>(certificate.cert_file.c_str(), certificate.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
}

MockServer::MockServer(const TestCertificate& certificate, std::string host)
    : scheme_(Scheme::Https),
      host_(std::move(host)),
      server_(std::make_unique<httplib::SSLServer>(certificate.cert_file.c_str(), certificate.key_file.c_str())) {}

void MockServer::bind() {
  port_ = server_->bind_to_any_port(host_);
  // A port of zero or below means httplib could not bind.
  if (port_ <= 0) throw std::runtime_error("mock server could not bind");
}

void MockServer::start() {
  // Binding only when no port is held keeps an origin() already handed out valid.
  if (port_ <= 0) bind();
  // listen_after_bind blocks this thread until stop() is called in the destructor.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MockServer::~MockServer() {
  // stop() unblocks the listening thread so that join can return.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MockServer::origin() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

void answer_cut_short(httplib::Response& response, int status, std::string partial) {
  response.status = status;
  // The announced length runs 100 bytes past what is sent. For a 4-byte partial, 104 bytes are
  // announced, 4 are written, and the provider returns false to abort, so the client sees a short
  // body.
  const std::size_t announced = partial.size() + 100;
  response.set_content_provider(announced, "application/json",
                                [partial = std::move(partial)](std::size_t, std::size_t, httplib::DataSink& sink) {
                                  if (!partial.empty()) sink.write(partial.data(), partial.size());
                                  return false;
                                });
}

ScriptedServer::ScriptedServer(MockServer::Scheme scheme) : server_(scheme) {
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      // The handler is copied under the lock and called outside it. A slow handler therefore
      // blocks neither answer_with nor paths, and a swap during a request leaves the running
      // handler untouched.
      std::lock_guard guard(mutex_);
      paths_.push_back(request.path);
      handler = handler_;
    }
    handler(request, response);
  };
  // The pattern ".*" matches every path, so a single handler serves all requests.
  server_.server().Get(".*", serve);
  server_.server().Post(".*", serve);
  // Serving starts only after both routes are registered, as MockServer requires.
  server_.start();
}

void ScriptedServer::answer_with(Handler handler) {
  std::lock_guard guard(mutex_);
  handler_ = std::move(handler);
}

std::vector<std::string> ScriptedServer::paths() const {
  std::lock_guard guard(mutex_);
  return paths_;
}

}  // namespace tavo::testing
