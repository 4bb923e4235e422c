#include "fakes/mock_server.h"

#include <chrono>
#include <stdexcept>

#include "platform/process.h"

namespace tavo::testing {

const TestCertificate& test_certificate() {
  static const TestCertificate certificate = [] {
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
    if (!output || !output->status.success()) throw std::runtime_error("openssl could not make a test certificate");
    return made;
  }();
  return certificate;
}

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
  if (port_ <= 0) throw std::runtime_error("mock server could not bind");
}

void MockServer::start() {
  if (port_ <= 0) bind();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MockServer::~MockServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MockServer::origin() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

}  // namespace tavo::testing
