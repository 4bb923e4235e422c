/*
 * Runs scripted HTTPS servers on the fixed loopback ports built into the program under test. Test
 * runs on one machine take turns on those ports through an exclusive flock on a lock file in the
 * temp folder. Each server takes the turn when it is constructed and keeps a shared reference, so
 * the lock is released only when the last holder in the process is gone. A Hold lets handlers
 * block until it is released. The destructor releases the hold before stopping the server and
 * joining its thread.
 */
#include "window/builtin_port_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tavo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One lock file for the whole set of built-in ports: every test that serves on any of
// them serves on 17404 too, where the page's service lives.
constexpr const char* kTurnFile = "tavo-port-17404.lock";

// Far more than a held download ever sends.
constexpr std::size_t kHeldDownloadLength = 512 * 1024 * 1024;

}  // namespace

int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

bool accepts_connections(int port) {
  // A successful connect means something listens on the port; a refused connect, or a socket that
  // could not be made, gives false.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::shared_ptr<BuiltInPortsTurn> BuiltInPortsTurn::take(std::chrono::seconds deadline) {
  // While a turn is alive, further takes in this process share it instead of blocking on a lock
  // the process already holds; the weak pointer lets the turn end with its last holder.
  static std::mutex mutex;
  static std::weak_ptr<BuiltInPortsTurn> held;
  const std::lock_guard guard(mutex);
  if (auto shared = held.lock()) return shared;

  const auto path = std::filesystem::temp_directory_path() / kTurnFile;
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  // A non-blocking flock is retried every 100 ms until the deadline, 240 seconds by default, and
  // the descriptor is closed before throwing.
  for (const auto until = Clock::now() + deadline; ::flock(fd, LOCK_EX | LOCK_NB) != 0;) {
    if (Clock::now() >= until) {
      ::close(fd);
      throw std::runtime_error("the built-in service ports stayed taken by another test run");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<BuiltInPortsTurn> taken(new BuiltInPortsTurn(fd));
  held = taken;
  return taken;
}

// Closing the descriptor drops the flock and hands the turn to the next waiting run.
BuiltInPortsTurn::~BuiltInPortsTurn() { ::close(lock_fd_); }

void Hold::wait() {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups; once open_ is true, every later wait returns at
  // once.
  released_.wait(lock, [this] { return open_; });
}

bool Hold::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, limit, [this] { return open_; });
}

void Hold::release() {
  {
    const std::lock_guard guard(mutex_);
    // The flag is set under the mutex before the notify, so a waiter cannot check it and then miss
    // the wakeup.
    open_ = true;
  }
  released_.notify_all();
}

BuiltInPortServer::BuiltInPortServer(const std::string& origin)
    : turn_(BuiltInPortsTurn::take()), port_(port_of(origin)), server_(TAVO_STANDIN_CERT_FILE, TAVO_STANDIN_KEY_FILE) {}

void BuiltInPortServer::serve_held_download(const std::string& path) {
  server_.Get(path, [this](const httplib::Request&, httplib::Response& response) {
    // Counted when the request arrives, before any body bytes are sent.
    ++held_downloads_;
    static const std::string trickle(64, 'p');
    // Announces 512 MiB but sends 64 bytes per provider call, then waits up to a second on the
    // hold. The provider returns false once the hold is released or a write fails, which ends the
    // transfer.
    response.set_content_provider(kHeldDownloadLength, "application/octet-stream",
                                  [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    return sink.write(trickle.data(), trickle.size()) &&
                                           !hold_.wait_for(std::chrono::seconds(1));
                                  });
  });
}

void BuiltInPortServer::start() {
  // The check runs before binding, so another server already on the port produces an error instead
  // of a shared or failed bind.
  if (accepts_connections(port_)) {
    throw std::runtime_error("something else serves 127.0.0.1:" + std::to_string(port_) + " (a demo run?)");
  }
  if (!server_.is_valid()) throw std::runtime_error("cannot load the stand-in services' certificate");
  if (!server_.bind_to_port("127.0.0.1", port_)) {
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port_));
  }
  // Listening runs on its own thread, and the loop waits until the server reports running so that
  // requests sent right after start() are served.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BuiltInPortServer::~BuiltInPortServer() {
  // Releasing first lets held handlers return, so stop() and the join do not wait on them.
  hold_.release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavo::testing
