#include "window/clipboard_owner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tavo::testing {
namespace {

// What the owner says on its output until it says "ready", or its output ends.
std::string read_until_ready(int fd, std::chrono::milliseconds deadline) {
  std::string said;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (said.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    said.append(buffer, static_cast<std::size_t>(count));
  }
  return said;
}

}  // namespace

ClipboardOwner::ClipboardOwner(const std::string& text, const std::string& focus_afterwards) {
  auto started = platform::spawn({.program = TAVO_CLIPBOARD_OWNER,
                                  .args = {text, focus_afterwards},
                                  .stdin_mode = platform::Stdio::Capture,
                                  .stdout_mode = platform::Stdio::Capture,
                                  .stderr_mode = platform::Stdio::Inherit,
                                  .keep_stdin_open = true});
  if (!started) throw std::runtime_error("tavo-clipboard-owner did not start: " + started.error());
  owner_ = std::move(*started);
  input_ = owner_.release_stdin_fd();
  const int output = owner_.release_stdout_fd();
  const std::string said = read_until_ready(output, std::chrono::seconds(10));
  ::close(output);
  if (said.find("ready\n") == std::string::npos) {
    stop();
    throw std::runtime_error("tavo-clipboard-owner did not take and hand back the focus");
  }
}

ClipboardOwner::~ClipboardOwner() { stop(); }

void ClipboardOwner::stop() {
  if (owner_.pid() < 0 || owner_.reaped()) return;
  // Its input closing ends it; it is our own child, stopped only if it does not end.
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto ended = owner_.try_wait(); !ended || *ended) return;
    ::usleep(100'000);
  }
  (void)owner_.kill_group(SIGKILL);
  (void)owner_.wait();
}

}  // namespace tavo::testing
