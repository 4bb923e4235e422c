#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "context.h"
#include "fakes/temp_home.h"
#include "platform/json.h"

namespace tavo::testing {

// A folder of recording doubles, one per system tool, and a Context whose tool table
// points every tool at them, so no test starts a real system tool.
class ToolDoubles {
 public:
  ToolDoubles();

  // A context whose table maps every known tool (and `extra` names) to its double.
  Context context(std::vector<std::string> extra = {}) const;
  // tavo-invoke's options ("--tool", "<tool>=<double>", ...) for the same mapping.
  std::vector<std::string> invoke_args() const;

  // Scripts the tool's answers: its n-th call gets responses[n] (the last repeats).
  void script(const std::string& tool, const json::Value& responses) const;
  // Like script, but the tool's next call takes responses[0], whatever it answered before.
  void script_from_now(const std::string& tool, const json::Value& responses) const;
  // Every call so far, in order: {"tool","args","env"}.
  std::vector<json::Value> calls() const;
  std::vector<json::Value> calls_of(const std::string& tool) const;
  // calls_of(tool) once it holds at least `at_least` calls (or after 10 s): for tools that
  // are started and not waited for, or that hold their caller (script "wait_for").
  std::vector<json::Value> await_calls_of(const std::string& tool, std::size_t at_least = 1) const;
  // The path of a tool's double.
  std::filesystem::path path_of(const std::string& tool) const;
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// The name a doubled tool is recorded under ("launchctl", "hdiutil", "PlistBuddy", ...).
std::string double_name(std::string_view tool);

}  // namespace tavo::testing
