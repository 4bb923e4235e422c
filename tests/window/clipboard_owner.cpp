/*
 * Runs the clipboard-owner helper as a child process and talks to it over its piped standard input
 * and output. The constructor blocks until the helper prints "focused", and give_focus_to writes a
 * title line and blocks until it prints "given". wait_for gathers output in said_ and consumes it
 * up to each word. stop closes both pipes, waits a while for the child to end, and then kills its
 * process group.
 */
#include "window/clipboard_owner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/file_io.h"

namespace tavo::testing {

ClipboardOwner::ClipboardOwner(const std::string& text) {
  auto started = platform::spawn({.program = TAVO_CLIPBOARD_OWNER,
                                  .args = {text},
                                  .stdin_mode = platform::Stdio::Capture,
                                  .stdout_mode = platform::Stdio::Capture,
                                  .stderr_mode = platform::Stdio::Inherit,
                                  .keep_stdin_open = true});
  if (!started) throw std::runtime_error("tavo-clipboard-owner did not start: " + started.error());
  owner_ = std::move(*started);
  input_ = owner_.release_stdin_fd();
  output_ = owner_.release_stdout_fd();
  // A failed wait calls stop() before rethrowing, because the destructor does not run for an
  // object whose constructor threw.
  try {
    wait_for("focused\n");
  } catch (...) {
    stop();
    throw;
  }
}

ClipboardOwner::~ClipboardOwner() { stop(); }

void ClipboardOwner::give_focus_to(const std::string& title) {
  const std::string line = title + "\n";
  if (!platform::write_all(input_, line)) throw std::runtime_error("tavo-clipboard-owner does not listen");
  wait_for("given\n");
}

void ClipboardOwner::wait_for(const std::string& word) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (said_.find(word) == std::string::npos) {
    // The remaining time is recomputed on each pass, so the 10 s limit covers all the reads
    // together.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd readable{output_, POLLIN, 0};
    char buffer[256];
    ssize_t count = 0;
    // A timeout, a poll error, end of file or a read error all throw the same error.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
        (count = ::read(output_, buffer, sizeof buffer)) <= 0) {
      throw std::runtime_error("tavo-clipboard-owner did not say " + word);
    }
    said_.append(buffer, static_cast<std::size_t>(count));
  }
  // Only text up to the first match is erased, so output that arrives early is kept for the next
  // wait.
  said_.erase(0, said_.find(word) + word.size());
}

void ClipboardOwner::stop() {
  if (output_ >= 0) ::close(std::exchange(output_, -1));
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  if (owner_.pid() < 0 || owner_.reaped()) return;
  // Its input closing ends it; it is our own child, stopped only if it does not end.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Either an error from try_wait or an exit it reports ends the loop; 50 checks 100 ms apart
    // allow about 5 s.
    if (auto ended = owner_.try_wait(); !ended || *ended) return;
    ::usleep(100'000);
  }
  (void)owner_.kill_group(SIGKILL);
  (void)owner_.wait();
}

}  // namespace tavo::testing
