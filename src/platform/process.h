#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

// The one place that starts processes (posix_spawn, no shell in between).
namespace tavo::platform {

struct ExitStatus {
  std::optional<int> code;    // the exit code when the process exited
  std::optional<int> signal;  // the signal when it was killed
  bool success() const { return code == 0; }
  // "exit status: 1" / "signal: 9 (SIGKILL)", as status texts in messages read.
  std::string describe() const;
};

enum class Stdio { Inherit, Null, Capture };

struct ProcessSpec {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;
  // Changes to the inherited environment: a value sets, none removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::filesystem::path> cwd;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Capture;
  Stdio stderr_mode = Stdio::Capture;
  std::string stdin_bytes;  // written to stdin when stdin_mode is Capture
  // With stdin_mode Capture: after stdin_bytes the pipe stays open for the caller (a
  // conversation line by line) instead of being closed.
  bool keep_stdin_open = false;
  bool new_process_group = false;
};

struct Output {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// A started child. Reaps itself on destruction only when asked to (detach_reaper).
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)),
                                  stdout_fd_(std::exchange(other.stdout_fd_, -1)),
                                  stderr_fd_(std::exchange(other.stderr_fd_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  // The child's status has been collected (its pid may belong to another process now).
  bool reaped() const { return reaped_; }
  // The exit status when the child has ended, none while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  Result<ExitStatus> wait();
  // Signals the child's process group (or the child alone when it has none of its own).
  Status kill_group(int signal_number);
  // Waits for the child on a detached thread so it leaves no zombie.
  void detach_reaper();

  // Captured pipes (when the spec asked for Capture); -1 otherwise. Ownership stays here.
  int stdin_fd() const { return stdin_fd_; }  // only with keep_stdin_open
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  // Hands a captured pipe over to the caller, who closes it.
  int release_stdin_fd() { return std::exchange(stdin_fd_, -1); }
  int release_stdout_fd() { return std::exchange(stdout_fd_, -1); }
  int release_stderr_fd() { return std::exchange(stderr_fd_, -1); }

 private:
  friend Result<Child> spawn(const ProcessSpec& spec);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool reaped_ = false;
};

// Starts the process; the error is the system's description ("No such file or directory (os error 2)").
Result<Child> spawn(const ProcessSpec& spec);

// Starts the process, collects its captured output and waits for it to end.
Result<Output> run(const ProcessSpec& spec);

// Waits for the child unless the exit's stop signal comes first: its process group is
// then killed and the child reaped, and the answer is none. Start the child with
// new_process_group, so that the kill reaches only what it started.
Result<std::optional<ExitStatus>> wait_unless_stopped(Child& child);

}  // namespace tavo::platform
