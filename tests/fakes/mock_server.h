#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace tavo::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificate {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
const TestCertificate& test_certificate();

// An HTTPS (or plain HTTP) server on 127.0.0.1 with a port the system chose, running on
// its own thread for the life of the object. Register handlers on server() before start().
class MockServer {
 public:
  enum class Scheme { Https, Http };
  explicit MockServer(Scheme scheme = Scheme::Https);
  // HTTPS with another certificate, on another loopback address (such as 127.0.0.2).
  MockServer(const TestCertificate& certificate, std::string host);
  ~MockServer();
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Takes the port now, so that origin() is known before the handlers are registered.
  void bind();
  // Serves on the bound port (binding one first when bind() was not called).
  void start();
  int port() const { return port_; }
  // "https://<host>:<port>"
  std::string origin() const;

 private:
  Scheme scheme_;
  std::string host_ = "127.0.0.1";
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavo::testing
