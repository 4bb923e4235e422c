#include "platform/system_tools.h"

namespace tavo::platform {

ToolTable ToolTable::for_this_platform(const std::filesystem::path& standins_dir) {
  ToolTable table;
#ifdef __APPLE__
  (void)standins_dir;
#else
  const auto standin = [&](std::string_view name) { return (standins_dir / name).string(); };
  table.set(std::string(tools::kOpen), standin("open"));
  table.set(std::string(tools::kLaunchctl), standin("launchctl"));
  table.set(std::string(tools::kHdiutil), standin("hdiutil"));
  table.set(std::string(tools::kDitto), standin("ditto"));
  table.set(std::string(tools::kCodesign), standin("codesign"));
  table.set(std::string(tools::kPlistBuddy), standin("PlistBuddy"));
  table.set(std::string(tools::kDefaults), standin("defaults"));
  table.set(std::string(tools::kBash), "/bin/bash");
  table.set(std::string(tools::kKill), "/bin/kill");
#endif
  return table;
}

std::string ToolTable::resolve(std::string_view tool) const {
  const auto found = programs_.find(tool);
  // Names missing from the table, such as pgrep and pkill here, come back unchanged.
  return found == programs_.end() ? std::string(tool) : found->second;
}

void ToolTable::set(std::string tool, std::string program) { programs_[std::move(tool)] = std::move(program); }

ProcessSpec ToolTable::command(std::string_view tool, std::vector<std::string> args) const {
  ProcessSpec spec;
  spec.program = resolve(tool);
  spec.args = std::move(args);
  return spec;
}

}  // namespace tavo::platform
