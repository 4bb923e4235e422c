#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace tavo::platform {

// The system tools, named exactly as the macOS system knows them ("open", "launchctl",
// "/usr/bin/hdiutil", "/usr/libexec/PlistBuddy", ...), mapped to the program that runs
// here. On Linux the macOS-only tools map to our stand-ins; tests map every tool to a
// recording double.
class ToolTable {
 public:
  // The table of this build: bare names through PATH, the macOS-only tools to the
  // stand-ins installed in `standins_dir`.
  static ToolTable for_this_platform(const std::filesystem::path& standins_dir);

  // The program to start for a tool; a tool the table does not know runs as named.
  std::string resolve(std::string_view tool) const;
  void set(std::string tool, std::string program);

  // A process spec that starts `tool` with `args` (no shell in between).
  ProcessSpec command(std::string_view tool, std::vector<std::string> args) const;

 private:
  std::map<std::string, std::string, std::less<>> programs_;
};

// The macOS tools the system uses, as the table keys them.
namespace tools {
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kPgrep = "pgrep";
inline constexpr std::string_view kPkill = "pkill";
inline constexpr std::string_view kLaunchctl = "launchctl";
inline constexpr std::string_view kHdiutil = "/usr/bin/hdiutil";
inline constexpr std::string_view kDitto = "/usr/bin/ditto";
inline constexpr std::string_view kCodesign = "/usr/bin/codesign";
inline constexpr std::string_view kPlistBuddy = "/usr/libexec/PlistBuddy";
inline constexpr std::string_view kDefaults = "/usr/bin/defaults";
inline constexpr std::string_view kBash = "/bin/bash";
inline constexpr std::string_view kKill = "/bin/kill";
}  // namespace tools

}  // namespace tavo::platform
