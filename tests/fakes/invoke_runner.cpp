#include "fakes/invoke_runner.h"

#include "platform/process.h"

namespace tavo::testing {

std::vector<json::Value> InvokeRun::answers() const {
  std::vector<json::Value> found;
  for (const auto& line : lines) {
    if (line.contains("ok") || line.contains("err")) found.push_back(line);
  }
  return found;
}

json::Value command(const std::string& name, json::Value args) { return {{"cmd", name}, {"args", std::move(args)}}; }

InvokeRun run_invoke(const std::vector<json::Value>& commands, const InvokeOptions& options) {
  std::vector<std::string> lines;
  for (const auto& command : commands) lines.push_back(command.dump());
  return run_invoke_lines(lines, options);
}

InvokeRun run_invoke_lines(const std::vector<std::string>& lines, const InvokeOptions& options) {
  platform::ProcessSpec spec;
  spec.program = (std::filesystem::path(TAVO_BUILD_DIR) / "tavo-invoke").string();
  spec.args = options.args;
  spec.env = {{"HOME", options.home.string()}, {"USERPROFILE", std::nullopt}, {"LOCALAPPDATA", std::nullopt}};
  spec.env.insert(spec.env.end(), options.env.begin(), options.env.end());
  spec.stdin_mode = platform::Stdio::Capture;
  for (const auto& line : lines) spec.stdin_bytes += line + "\n";

  InvokeRun run;
  auto output = platform::run(spec);
  if (!output) {
    run.stderr_text = output.error();
    return run;
  }
  run.exit_code = output->status.code.value_or(-1);
  run.stderr_text = output->stderr_bytes;
  std::size_t start = 0;
  const std::string& out = output->stdout_bytes;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    const auto line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) run.lines.push_back(json::Value::parse(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return run;
}

}  // namespace tavo::testing
