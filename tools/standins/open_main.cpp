// Stand-in for open:
//   open -a <application name or bundle path> [file ...]
//       starts the bundle's Contents/MacOS/<CFBundleExecutable> with the files, without
//       waiting for it; an application that is not there starts nothing and fails as
//       the real tool does. "Terminal" without a Terminal.app is the system's terminal
//       emulator running the first file.
//   open <folder or address> ...
//       hands each over to xdg-open.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "plist_xml.h"

namespace {

namespace fs = std::filesystem;
using namespace tavo;

int usage() {
  std::cerr << "Usage: open [-a <application>] <file or address> ...\n";
  return 1;
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Where the system finds an application by name.
std::optional<fs::path> find_application(const std::string& application) {
  if (application.find('/') != std::string::npos) {
    return is_folder(application) ? std::optional<fs::path>(application) : std::nullopt;
  }
  const std::string bundle = application.ends_with(".app") ? application : application + ".app";
  std::vector<fs::path> folders;
  if (auto home = platform::home_only()) folders.push_back(*home / "Applications");
  for (const char* folder : {"/Applications", "/System/Applications", "/System/Applications/Utilities"}) {
    folders.emplace_back(folder);
  }
  for (const auto& folder : folders) {
    if (is_folder(folder / bundle)) return folder / bundle;
  }
  return std::nullopt;
}

// Starts the program in a process group of its own and leaves it running.
bool start_detached(std::string program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  spec.new_process_group = true;
  auto child = platform::spawn(spec);
  if (!child) std::cerr << "open: " << child.error() << '\n';
  return child.has_value();
}

int open_application(const std::string& application, const std::vector<std::string>& files) {
  const auto bundle = find_application(application);
  if (!bundle && application == "Terminal") {
    std::vector<std::string> args;
    if (!files.empty()) args = {"-e", files.front()};
    if (start_detached("x-terminal-emulator", std::move(args))) return 0;
  }
  if (!bundle) {
    std::cerr << "Unable to find application named '" << application << "'\n";
    return 1;
  }
  auto executable = standins::read_plist_value(*bundle / "Contents/Info.plist", "CFBundleExecutable");
  const fs::path program = *bundle / "Contents/MacOS" / (executable && *executable ? **executable : std::string());
  if (!executable || !*executable || ::access(program.c_str(), X_OK) != 0) {
    std::cerr << "The application cannot be opened because its executable is missing.\n";
    return 1;
  }
  return start_detached(program.string(), files) ? 0 : 1;
}

int open_each(const std::vector<std::string>& targets) {
  int worst = 0;
  for (const auto& target : targets) {
    auto ran = platform::run({.program = "xdg-open",
                              .args = {target},
                              .stdout_mode = platform::Stdio::Inherit,
                              .stderr_mode = platform::Stdio::Inherit});
    if (!ran) {
      std::cerr << "open: xdg-open: " << ran.error() << '\n';
      worst = 1;
    } else if (!ran->status.success()) {
      worst = ran->status.code.value_or(1);
    }
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "-a") {
    if (args.size() < 2) return usage();
    return open_application(args[1], {args.begin() + 2, args.end()});
  }
  if (args[0].starts_with("-")) return usage();
  return open_each(args);
}
