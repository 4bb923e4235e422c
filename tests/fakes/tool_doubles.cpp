/*
 * Sets up a folder of symlinks to the built tool-double program, one per tool name, and reads back
 * what those doubles recorded. A test first calls context or invoke_args to create the links, may
 * script responses, runs the code under test and then inspects calls. The double learns which tool
 * it stands for from its link name, so every file name here goes through double_name.
 */
#include "fakes/tool_doubles.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system_tools.h"

namespace tavo::testing {
namespace {

// The list mixes bare names and absolute paths; only the last path element names the double, so
// /usr/bin/hdiutil is recorded as hdiutil.
const char* const kKnownTools[] = {"open",        "pgrep",        "pkill",     "launchctl",
                                   "/usr/bin/hdiutil", "/usr/bin/ditto", "/usr/bin/codesign",
                                   "/usr/libexec/PlistBuddy", "/usr/bin/defaults", "/bin/bash", "/bin/kill"};

std::filesystem::path double_binary() { return std::filesystem::path(TAVO_BUILD_DIR) / "tests" / "tool-double"; }

}  // namespace

std::string double_name(std::string_view tool) { return std::filesystem::path(tool).filename().string(); }

ToolDoubles::ToolDoubles() = default;

std::filesystem::path ToolDoubles::path_of(const std::string& tool) const { return dir_.path() / double_name(tool); }

Context ToolDoubles::context(std::vector<std::string> extra) const {
  Context context;
  std::vector<std::string> tools(std::begin(kKnownTools), std::end(kKnownTools));
  tools.insert(tools.end(), extra.begin(), extra.end());
  for (const auto& tool : tools) {
    const auto link = path_of(tool);
    std::error_code ignored;
    // Errors are ignored so that calling context again, with the links already in place, still
    // succeeds.
    std::filesystem::create_symlink(double_binary(), link, ignored);
    context.tools.set(tool, link.string());
  }
  return context;
}

std::vector<std::string> ToolDoubles::invoke_args() const {
  (void)context();
  std::vector<std::string> args;
  for (const char* tool : kKnownTools) {
    args.push_back("--tool");
    args.push_back(std::string(tool) + "=" + path_of(tool).string());
  }
  return args;
}

void ToolDoubles::script(const std::string& tool, const json::Value& responses) const {
  std::ofstream(dir_.path() / (double_name(tool) + ".json"), std::ios::trunc)
      << json::Value{{"responses", responses}}.dump();
}

void ToolDoubles::script_from_now(const std::string& tool, const json::Value& responses) const {
  std::error_code ignored;
  // The double numbers its calls from this count file; without it, the next call is taken as index
  // 0.
  std::filesystem::remove(dir_.path() / (double_name(tool) + ".count"), ignored);
  script(tool, responses);
}

std::vector<json::Value> ToolDoubles::calls() const {
  std::vector<json::Value> calls;
  std::ifstream in(dir_.path() / "calls.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) calls.push_back(json::Value::parse(line));
  }
  return calls;
}

std::vector<json::Value> ToolDoubles::calls_of(const std::string& tool) const {
  std::vector<json::Value> matching;
  for (auto& call : calls()) {
    // Comparing against double_name lets a test ask for either /usr/bin/ditto or ditto.
    if (call["tool"] == double_name(tool)) matching.push_back(std::move(call));
  }
  return matching;
}

std::vector<json::Value> ToolDoubles::await_calls_of(const std::string& tool, std::size_t at_least) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto calls = calls_of(tool);
  // Polls every 5 ms. At the deadline it returns what it has, which may be fewer than at_least, so
  // the caller must still check the size.
  while (calls.size() < at_least && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    calls = calls_of(tool);
  }
  return calls;
}

}  // namespace tavo::testing
