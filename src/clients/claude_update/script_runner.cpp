#include "clients/claude_update/script_runner.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "context.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace tavo::clients::claude_update {
namespace {

constexpr std::size_t kReadChunkBytes = 8'192;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr std::string_view kReaderFailedText = "读取安装输出失败";

// One output stream read to its end on a thread of its own. The runner polls
// finished() and only collects (joins) once both readers are done; a reader that is
// never collected is detached and ends when its pipe reaches end of input.
class TailReader {
 public:
  // Owns `fd` from here on, also when the thread cannot be started (then it throws).
  explicit TailReader(int fd) : shared_(std::make_shared<Shared>()) {
    try {
      thread_ = std::thread([shared = shared_, fd] {
        try {
          shared->result = read_output_tail(fd);
        } catch (...) {
          // Left empty: collect() reports the failed reader.
        }
        shared->finished.store(true, std::memory_order_release);
      });
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  TailReader(TailReader&&) = default;
  TailReader& operator=(TailReader&&) = delete;
  ~TailReader() {
    if (thread_.joinable()) thread_.detach();
  }

  bool finished() const { return shared_->finished.load(std::memory_order_acquire); }

  Result<std::string> collect() {
    thread_.join();
    if (!shared_->result) return fail(std::string(kReaderFailedText));
    return std::move(*shared_->result);
  }

 private:
  struct Shared {
    std::atomic<bool> finished{false};
    std::optional<Result<std::string>> result;
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

std::optional<TailReader> start_reader(int fd) {
  try {
    return TailReader(fd);
  } catch (...) {
    return std::nullopt;
  }
}

std::string time_out(platform::Child& child, std::chrono::nanoseconds limit) {
  auto stopped = stop_install_process_tree(child);
  if (stopped) {
    return "安装超过 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           " 秒仍未结束，已中止";
  }
  if (!child.reaped()) {
    ::kill(child.pid(), SIGKILL);
    (void)child.wait();
  }
  return "安装超时，但未能确认子进程已停止：" + stopped.error();
}

}  // namespace

Result<std::string> read_output_tail(int fd) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string tail;
  char chunk[kReadChunkBytes];
  for (;;) {
    // An interrupted read ends the reader like any other read error.
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0) return fail(platform::last_os_error_text());
    if (count == 0) return tail;
    tail.append(chunk, static_cast<std::size_t>(count));
    if (tail.size() > kOutputTailBytes) tail.erase(0, tail.size() - kOutputTailBytes);
  }
}

Status stop_install_process_tree(platform::Child& child) {
  // The group id stays reserved while any member lives, so it still names this run's
  // processes after the leader has been reaped.
  if (::kill(-child.pid(), SIGKILL) != 0 && errno != ESRCH) return fail(platform::last_os_error_text());
  if (!child.reaped()) (void)child.wait();
  return {};
}

Result<RunOutput> run_with_timeout(platform::ProcessSpec spec, std::chrono::nanoseconds limit) {
  spec.stdin_mode = platform::Stdio::Null;
  spec.stdout_mode = platform::Stdio::Capture;
  spec.stderr_mode = platform::Stdio::Capture;
  spec.new_process_group = true;
  auto child = platform::spawn(spec);
  if (!child) return fail("启动 " + text::decode_lossy(spec.program) + " 失败：" + child.error());

  // Both readers run before any waiting, so the child never blocks on a full pipe.
  const int stderr_fd = child->release_stderr_fd();
  auto stdout_reader = start_reader(child->release_stdout_fd());
  if (!stdout_reader) ::close(stderr_fd);
  auto stderr_reader = stdout_reader ? start_reader(stderr_fd) : std::nullopt;
  if (!stderr_reader) {
    // Without a reader the child's output would go unobserved: stop it rather than
    // leave it running.
    (void)stop_install_process_tree(*child);
    return fail(std::string(kReaderFailedText));
  }

  // Real time, not the context's clock: the limit bounds a real child's run.
  const auto start = std::chrono::steady_clock::now();
  std::optional<platform::ExitStatus> status;
  for (;;) {
    if (!status) {
      auto ended = child->try_wait();
      if (!ended) {
        (void)stop_install_process_tree(*child);
        return fail("等待安装进程失败：" + ended.error());
      }
      status = *ended;
    }
    if (status && stdout_reader->finished() && stderr_reader->finished()) break;
    if (std::chrono::steady_clock::now() - start >= limit) return fail(time_out(*child, limit));
    if (!context().stopping().sleep_for(kPollInterval)) {
      (void)stop_install_process_tree(*child);
      return platform::fail_stopped();
    }
  }

  RunOutput output{.status = *status};
  TAVO_ASSIGN_OR_RETURN(output.stdout_bytes, stdout_reader->collect());
  TAVO_ASSIGN_OR_RETURN(output.stderr_bytes, stderr_reader->collect());
  return output;
}

}  // namespace tavo::clients::claude_update
