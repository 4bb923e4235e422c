#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/process.h"

namespace tavo::testing {

struct InvokeRun {
  std::vector<json::Value> lines;  // every line tavo-invoke printed, parsed
  std::string stderr_text;
  int exit_code = -1;

  // The answers only ({"ok": ...} or {"err": ...}), in order.
  std::vector<json::Value> answers() const;
};

struct InvokeOptions {
  std::filesystem::path home;  // HOME of the run (USERPROFILE and LOCALAPPDATA unset)
  std::vector<std::pair<std::string, std::optional<std::string>>> env;  // more changes
  std::vector<std::string> args;  // runner options (--tool, --settings, --system-root)
};

// Runs build/tavo-invoke with one command per entry ({"cmd": ..., "args": ...}).
InvokeRun run_invoke(const std::vector<json::Value>& commands, const InvokeOptions& options);
// The same with each line given as it is sent, for texts no JSON value writes.
InvokeRun run_invoke_lines(const std::vector<std::string>& lines, const InvokeOptions& options);

json::Value command(const std::string& name, json::Value args = json::Value::object());

// A tavo-invoke run held open, one command at a time: each is answered before the next is
// sent, so a test can interleave two copies of the program step by step.
class InvokeSession {
 public:
  explicit InvokeSession(const InvokeOptions& options);
  // Closes the runner's input, so that it ends, and waits for it.
  ~InvokeSession();
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  // The command's answer ({"ok": ...} or {"err": ...}); progress records are skipped.
  // {"err": "tavo-invoke ended"} when the runner is gone.
  json::Value call(const json::Value& command);

  // The two halves of call, for a test that looks around while the command runs.
  void send(const json::Value& command);
  json::Value answer();

 private:
  std::optional<std::string> next_line();

  platform::Child child_;
  std::string unread_;
};

}  // namespace tavo::testing
