/*
 * Drives the tavo-invoke binary built with the tests. run_invoke writes every command to its stdin
 * at once and parses stdout after the process exits, while InvokeSession keeps one child open and
 * reads answers line by line. Both start from invoke_spec, which sets HOME to the test folder,
 * unsets USERPROFILE and LOCALAPPDATA, and appends the caller's env changes. A line with an "ok"
 * or "err" key is an answer; any other line is a progress record.
 */
#include "fakes/invoke_runner.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace tavo::testing {
namespace {

platform::ProcessSpec invoke_spec(const InvokeOptions& options) {
  platform::ProcessSpec spec;
  spec.program = (std::filesystem::path(TAVO_BUILD_DIR) / "tavo-invoke").string();
  spec.args = options.args;
  spec.env = {{"HOME", options.home.string()}, {"USERPROFILE", std::nullopt}, {"LOCALAPPDATA", std::nullopt}};
  // options.env is appended after the base entries, not merged into them.
  spec.env.insert(spec.env.end(), options.env.begin(), options.env.end());
  spec.stdin_mode = platform::Stdio::Capture;
  return spec;
}

// Only key presence counts, so {"ok": null} is an answer as well.
bool is_answer(const json::Value& line) { return line.contains("ok") || line.contains("err"); }

}  // namespace

json::Value command(const std::string& name, json::Value args) { return {{"cmd", name}, {"args", std::move(args)}}; }

std::vector<json::Value> InvokeRun::answers() const {
  std::vector<json::Value> found;
  for (const auto& line : lines) {
    if (is_answer(line)) found.push_back(line);
  }
  return found;
}

InvokeRun run_invoke(const std::vector<json::Value>& commands, const InvokeOptions& options) {
  std::vector<std::string> lines;
  for (const auto& command : commands) lines.push_back(command.dump());
  return run_invoke_lines(lines, options);
}

InvokeRun run_invoke_lines(const std::vector<std::string>& lines, const InvokeOptions& options) {
  platform::ProcessSpec spec = invoke_spec(options);
  // Each command ends with a newline, and all input is supplied before the run, so the runner
  // reaches end of input after the last command.
  for (const auto& line : lines) spec.stdin_bytes += line + "\n";

  InvokeRun run;
  auto output = platform::run(spec);
  if (!output) {
    // When spawning fails, lines stay empty, exit_code stays -1 and stderr_text holds the spawn
    // error.
    run.stderr_text = output.error();
    return run;
  }
  // A status that carries no exit code is reported as -1.
  run.exit_code = output->status.code.value_or(-1);
  run.stderr_text = output->stderr_bytes;
  std::size_t start = 0;
  const std::string& out = output->stdout_bytes;
  // Splits stdout on '\n', skips empty lines and still parses a last line that has no newline. For
  // example, "{\"ok\":1}\n\n{\"p\":2}" yields two values.
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    const auto line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) run.lines.push_back(json::Value::parse(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return run;
}

InvokeSession::InvokeSession(const InvokeOptions& options) {
  platform::ProcessSpec spec = invoke_spec(options);
  // Stdin stays open so commands can be sent one at a time. Stderr is inherited, so the runner's
  // diagnostics appear in the test output.
  spec.keep_stdin_open = true;
  spec.stderr_mode = platform::Stdio::Inherit;
  // If spawning fails, child_ stays default-constructed, and the destructor's pid check then skips
  // cleanup.
  if (auto started = platform::spawn(spec)) child_ = std::move(*started);
}

InvokeSession::~InvokeSession() {
  // Closing stdin is how the runner learns to end; waiting afterwards reaps it, so no zombie
  // outlives the session.
  if (child_.pid() <= 0) return;
  ::close(child_.release_stdin_fd());
  (void)child_.wait();
}

json::Value InvokeSession::call(const json::Value& command) {
  send(command);
  return answer();
}

void InvokeSession::send(const json::Value& command) {
  // A runner that is gone shows in answer().
  if (child_.stdin_fd() >= 0) (void)platform::write_all(child_.stdin_fd(), command.dump() + "\n");
}

json::Value InvokeSession::answer() {
  // Lines that are not answers, such as progress records, are parsed and dropped.
  while (auto line = next_line()) {
    auto parsed = json::Value::parse(*line);
    if (is_answer(parsed)) return parsed;
  }
  return {{"err", "tavo-invoke ended"}};
}

std::optional<std::string> InvokeSession::next_line() {
  for (;;) {
    // Buffered data is used up before reading again, so several lines that arrive in one read come
    // out one call at a time.
    if (const auto end = unread_.find('\n'); end != std::string::npos) {
      std::string line = unread_.substr(0, end);
      unread_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t count = ::read(child_.stdout_fd(), buffer, sizeof buffer);
    // Reads interrupted by a signal are retried. End of file or any other error returns nullopt,
    // which answer() turns into "tavo-invoke ended".
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    unread_.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace tavo::testing
