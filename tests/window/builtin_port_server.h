#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavo::testing {

// The port of an origin ("https://127.0.0.1:17404" gives 17404).
int port_of(const std::string& origin);
// Whether something accepts connections on 127.0.0.1:<port>.
bool accepts_connections(int port);

// The machine-wide turn on the ports the built-in settings name (the stand-in services'
// ports): the program under test has them built in, so test runs on one machine take
// turns. Held by this process while any holder lives; a second take in the same process
// shares it instead of waiting for itself.
class BuiltInPortsTurn {
 public:
  static std::shared_ptr<BuiltInPortsTurn> take(std::chrono::seconds deadline = std::chrono::seconds(240));
  ~BuiltInPortsTurn();
  BuiltInPortsTurn(const BuiltInPortsTurn&) = delete;
  BuiltInPortsTurn& operator=(const BuiltInPortsTurn&) = delete;

 private:
  explicit BuiltInPortsTurn(int lock_fd) : lock_fd_(lock_fd) {}
  int lock_fd_;
};

// Lets handlers hold an answer open until the test lets go (or the server is stopped).
class Hold {
 public:
  // Blocks the calling handler until release().
  void wait();
  // The same for at most `limit`; true once released.
  bool wait_for(std::chrono::milliseconds limit);
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

// A scripted HTTPS server on the built-in port of `origin`, with the stand-in services'
// certificate, which the build trusts. Register handlers on server() before start().
// Stopping releases its hold first, so that a held answer never keeps it running.
class BuiltInPortServer {
 public:
  explicit BuiltInPortServer(const std::string& origin);
  ~BuiltInPortServer();
  BuiltInPortServer(const BuiltInPortServer&) = delete;
  BuiltInPortServer& operator=(const BuiltInPortServer&) = delete;

  httplib::Server& server() { return server_; }
  Hold& hold() { return hold_; }
  // Answers GET `path` with the head and first bytes of a package announced far larger,
  // then a few bytes a second, which keeps the transfer above any low-speed limit, until
  // the hold is released.
  void serve_held_download(const std::string& path);
  // The requests that serve_held_download() has answered so far.
  int held_downloads() const { return held_downloads_; }
  // Binds the port (failing when something else serves it) and serves until destroyed.
  void start();

 private:
  std::shared_ptr<BuiltInPortsTurn> turn_;
  int port_;
  Hold hold_;
  std::atomic<int> held_downloads_ = 0;
  httplib::SSLServer server_;
  std::thread thread_;
};

}  // namespace tavo::testing
