#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificate {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
const TestCertificate& test_certificate();

// A port on 127.0.0.1 that refuses every connection for the life of the object: it is
// bound, so nobody else can take it, but never listens.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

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

// Answers with `status` and a body announced 100 bytes longer than `partial`, then closes
// the connection after `partial` (nothing of the body when it is empty).
void answer_cut_short(httplib::Response& response, int status, std::string partial = "");

// A MockServer, serving from the start, that answers every GET and POST with the handler
// set last (at first 200 with an empty body) and records the path of each request.
class ScriptedServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit ScriptedServer(MockServer::Scheme scheme = MockServer::Scheme::Https);
  void answer_with(Handler handler);
  std::vector<std::string> paths() const;
  std::string origin() const { return server_.origin(); }
  int port() const { return server_.port(); }

 private:
  mutable std::mutex mutex_;
  Handler handler_ = [](const httplib::Request&, httplib::Response&) {};
  std::vector<std::string> paths_;
  MockServer server_;  // declared last: it stops serving before the handler goes
};

}  // namespace tavo::testing
