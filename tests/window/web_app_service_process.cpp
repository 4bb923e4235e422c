#include "window/web_app_service_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "context.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Waits for the machine-wide turn on the port; the lock goes with the descriptor.
int take_port_turn(int port, std::chrono::seconds deadline) {
  const auto path = std::filesystem::temp_directory_path() / ("tavo-port-" + std::to_string(port) + ".lock");
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  for (const auto until = Clock::now() + deadline; ::flock(fd, LOCK_EX | LOCK_NB) != 0;) {
    if (Clock::now() >= until) {
      ::close(fd);
      throw std::runtime_error("port " + std::to_string(port) + " stayed taken by another test run");
    }
    std::this_thread::sleep_for(100ms);
  }
  return fd;
}

}  // namespace

WebAppServiceProcess::WebAppServiceProcess() {
  const int port = port_of(context().settings.web_app_service_origin);
  port_lock_ = take_port_turn(port, 240s);
  try {
    if (accepts_connections(port)) {
      throw std::runtime_error("something else serves 127.0.0.1:" + std::to_string(port) + " (a demo run?)");
    }
    auto started = platform::spawn({.program = std::string(TAVO_BUILD_DIR) + "/tavo-standin-services",
                                    .stdout_mode = platform::Stdio::Capture,
                                    .stderr_mode = platform::Stdio::Inherit,
                                    .new_process_group = true});
    if (!started) throw std::runtime_error("tavo-standin-services: " + started.error());
    service_ = std::move(*started);
    console_reader_ = std::thread([this, fd = service_.release_stdout_fd()] {
      char buffer[4096];
      for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(console_mutex_);
        console_.append(buffer, static_cast<std::size_t>(count));
      }
      ::close(fd);
    });
    for (const auto until = Clock::now() + 30s; !accepts_connections(port);) {
      auto ended = service_.try_wait();
      if (!ended || *ended || Clock::now() >= until) throw std::runtime_error("tavo-standin-services did not start");
      std::this_thread::sleep_for(50ms);
    }
  } catch (...) {
    stop();
    throw;
  }
}

WebAppServiceProcess::~WebAppServiceProcess() { stop(); }

std::optional<std::string> WebAppServiceProcess::email_code(const std::string& email, std::chrono::milliseconds deadline) {
  const std::string line = "e-mail code for " + email + ": ";
  for (const auto until = Clock::now() + deadline;; std::this_thread::sleep_for(50ms)) {
    {
      const std::lock_guard lock(console_mutex_);
      if (const auto at = console_.rfind(line); at != std::string::npos && console_.size() >= at + line.size() + 6) {
        return console_.substr(at + line.size(), 6);
      }
    }
    if (Clock::now() >= until) return std::nullopt;
  }
}

void WebAppServiceProcess::stop() {
  // Only a service still running is signalled: an ended one's number may be reused.
  if (service_.pid() > 0) {
    if (const auto ended = service_.try_wait(); ended && !*ended) {
      (void)service_.kill_group(SIGTERM);
      (void)service_.wait();
    }
  }
  // The service's end closes its output, which ends the reader.
  if (console_reader_.joinable()) console_reader_.join();
  if (port_lock_ >= 0) ::close(std::exchange(port_lock_, -1));
}

}  // namespace tavo::testing
