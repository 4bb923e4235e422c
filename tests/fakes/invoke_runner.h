#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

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

}  // namespace tavo::testing
