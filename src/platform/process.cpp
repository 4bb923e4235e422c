/*
 * Starts child processes with posix_spawnp and manages them afterwards. spawn plans each standard
 * stream as inherited, /dev/null or a pipe, merges the environment, and hands the parent's pipe
 * ends to a Child, which owns them until released or destroyed. run drains both output pipes
 * together before waiting. wait_unless_stopped polls with growing pauses and kills the process
 * group once the stop signal comes. reaped_ records that the pid's status was collected, so
 * detach_reaper does not wait a second time.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "context.h"
#include "platform/os_error.h"

extern char** environ;

namespace tavo::platform {
namespace {

// A status that is neither an exit nor a kill leaves both fields empty, which describe reports as
// unknown.
ExitStatus from_wait_status(int status) {
  ExitStatus exit;
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

// Inherited variables go into a sorted map, then spec.env is applied in order, so a later entry
// for the same name wins and a none value removes it. Inherited entries without '=' are dropped,
// and emplace keeps the first of a repeated name. The result is sorted by name.
std::vector<std::string> merged_environment(const ProcessSpec& spec) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    variables.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  for (const auto& [name, value] : spec.env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : variables) lines.push_back(name + "=" + value);
  return lines;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  void close_both() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
    read_end = write_end = -1;
  }
};

Result<Pipe> make_pipe() {
  int fds[2];
  // With O_CLOEXEC the child keeps only the end that dup2 copies onto its standard stream, since
  // the copy does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  return Pipe{fds[0], fds[1]};
}

// Reads both captured pipes to their end without letting either fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  char buffer[16 * 1024];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

// Signal 9 gives "signal: 9 (SIGKILL)", as sigabbrev_np names it without the SIG prefix; a number
// it does not know gives no bracket.
std::string ExitStatus::describe() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    const char* name = sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) + (name ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "unknown status";
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Closes this child's pipe ends before taking the other's; its pid is not waited for.
    this->~Child();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    reaped_ = std::exchange(other.reaped_, false);
  }
  return *this;
}

Child::~Child() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

// With WNOHANG waitpid answers 0 while the child runs, which reads as none; a pid means the status
// was collected.
Result<std::optional<ExitStatus>> Child::try_wait() {
  int status = 0;
  const pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result < 0) return fail(last_os_error_text());
  if (result == 0) return std::optional<ExitStatus>{};
  reaped_ = true;
  return std::optional<ExitStatus>(from_wait_status(status));
}

Result<ExitStatus> Child::wait() {
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) >= 0) break;
    if (errno != EINTR) return fail(last_os_error_text());
  }
  reaped_ = true;
  return from_wait_status(status);
}

// A negative pid signals the group whose id is the child's pid, which exists when spawned with
// new_process_group. On ESRCH the child alone is signalled. A pid not above 0 fails with the ESRCH
// text.
Status Child::kill_group(int signal_number) {
  if (pid_ <= 0) return fail(os_error_text(ESRCH));
  if (::kill(-pid_, signal_number) == 0) return {};
  if (errno == ESRCH && ::kill(pid_, signal_number) == 0) return {};
  return fail(last_os_error_text());
}

// The thread captures the pid by value and outlives this Child; setting reaped_ makes a later call
// do nothing.
void Child::detach_reaper() {
  if (pid_ <= 0 || reaped_) return;
  std::thread([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  reaped_ = true;
}

Result<Child> spawn(const ProcessSpec& spec) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  Pipe in, out, err;
  // Runs on every return. On success the ends given to the Child are already -1, so it closes the
  // child-side ends; closing the output write ends is what lets drain see end of file.
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    in.close_both();
    out.close_both();
    err.close_both();
  };

  // Inherit adds no action. child_reads picks the read end for stdin and the write end for
  // outputs.
  auto plan_stream = [&](Stdio mode, int target, Pipe& pipe, bool child_reads) -> Status {
    if (mode == Stdio::Null) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    } else if (mode == Stdio::Capture) {
      auto made = make_pipe();
      if (!made) return fail(made.error());
      pipe = *made;
      posix_spawn_file_actions_adddup2(&actions, child_reads ? pipe.read_end : pipe.write_end, target);
    }
    return {};
  };
  // The braced list makes all three plans before any is checked, so on a failure cleanup closes
  // every pipe made.
  for (auto planned : {plan_stream(spec.stdin_mode, STDIN_FILENO, in, true),
                       plan_stream(spec.stdout_mode, STDOUT_FILENO, out, false),
                       plan_stream(spec.stderr_mode, STDERR_FILENO, err, false)}) {
    if (!planned) {
      cleanup();
      return fail(planned.error());
    }
  }
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());
  // The child starts with no blocked signals and every signal at its default action, whatever the
  // parent blocked or ignored.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigfillset(&default_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  if (spec.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group id 0 makes the child the leader of a new group whose id is its pid, which kill_group
    // relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  // argv and envp point into these strings, so they must live until posix_spawnp returns.
  std::vector<std::string> arguments{spec.program};
  arguments.insert(arguments.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  auto environment = merged_environment(spec);
  std::vector<char*> envp;
  for (auto& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno.
  const int error = ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  if (error != 0) {
    cleanup();
    return fail(os_error_text(error));
  }

  Child child(pid);
  // Partial writes and EINTR are retried; another failure stops writing. Without keep_stdin_open,
  // cleanup closes the write end and the child sees end of input.
  if (in.write_end >= 0) {
    ::close(in.read_end);
    in.read_end = -1;
    std::size_t written = 0;
    while (written < spec.stdin_bytes.size()) {
      const ssize_t count = ::write(in.write_end, spec.stdin_bytes.data() + written, spec.stdin_bytes.size() - written);
      if (count <= 0 && errno != EINTR) break;
      if (count > 0) written += static_cast<std::size_t>(count);
    }
    if (spec.keep_stdin_open) child.stdin_fd_ = std::exchange(in.write_end, -1);
  }
  child.stdout_fd_ = std::exchange(out.read_end, -1);
  child.stderr_fd_ = std::exchange(err.read_end, -1);
  cleanup();
  return child;
}

Result<std::optional<ExitStatus>> wait_unless_stopped(Child& child) {
  const auto& stop = context().stopping();
  // Short pauses at first: most tools end within milliseconds.
  for (std::chrono::milliseconds interval{1};; interval = std::min(interval * 2, std::chrono::milliseconds(16))) {
    auto ended = child.try_wait();
    if (!ended || *ended) return ended;
    // A false answer from sleep_for ends the polling and leads to the kill.
    if (!stop.sleep_for(interval)) break;
  }
  (void)child.kill_group(SIGKILL);
  if (auto reaped = child.wait(); !reaped) return fail(reaped.error());
  return std::optional<ExitStatus>{};
}

Result<Output> run(const ProcessSpec& spec) {
  auto child = spawn(spec);
  if (!child) return fail(child.error());
  Output output;
  // Draining first keeps a child that fills a pipe from blocking while the parent waits for its
  // exit.
  drain(child->stdout_fd(), child->stderr_fd(), output.stdout_bytes, output.stderr_bytes);
  auto status = child->wait();
  if (!status) return fail(status.error());
  output.status = *status;
  return output;
}

}  // namespace tavo::platform
