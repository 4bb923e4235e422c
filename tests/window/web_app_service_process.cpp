#include "window/web_app_service_process.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "context.h"
#include "window/builtin_port_server.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

}  // namespace

WebAppServiceProcess::WebAppServiceProcess() {
  const int port = port_of(context().settings.web_app_service_origin);
  // The turn is taken before the port check, so a service of another run on this machine that
  // holds the turn has finished and is not taken for a foreign server.
  turn_ = BuiltInPortsTurn::take();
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
    // The thread owns the descriptor released from the child and closes it itself; read returns 0
    // at end of output, which stops the loop.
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
      // Gives up when the child cannot be queried, has already exited, or 30 s have passed.
      if (!ended || *ended || Clock::now() >= until) throw std::runtime_error("tavo-standin-services did not start");
      std::this_thread::sleep_for(50ms);
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so stop() must undo the turn, the child and the
    // reader here.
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
      // rfind takes the latest code, and the size check waits until all six characters after the
      // line have been read. With "e-mail code for a@b: 123456" in the buffer, it returns
      // "123456".
      if (const auto at = console_.rfind(line); at != std::string::npos && console_.size() >= at + line.size() + 6) {
        return console_.substr(at + line.size(), 6);
      }
    }
    // The buffer is checked before the deadline, so even a zero deadline finds a code that is
    // already there.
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
  // Released last, once the service has ended, so the next run cannot start while the port is
  // still held.
  turn_.reset();
}

}  // namespace tavo::testing
