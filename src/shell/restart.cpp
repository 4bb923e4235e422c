/*
 * Restarts the application in two steps. request() checks that the executable can be run, records
 * the restart and calls the quit callback to end the event loop. After shutdown the caller checks
 * requested() and calls relaunch(), which spawns the executable with the saved arguments in a new
 * process group.
 */
#include "shell/restart.h"

#include <unistd.h>

#include "platform/os_error.h"
#include "platform/process.h"

namespace tavo::shell {

RestartService::RestartService(std::filesystem::path executable, std::vector<std::string> args,
                               std::function<void()> quit)
    : executable_(std::move(executable)), args_(std::move(args)), quit_(std::move(quit)) {}

Status RestartService::request() {
  // The check comes before any state changes, so a failed request neither sets the flag nor quits.
  if (::access(executable_.c_str(), X_OK) != 0) {
    return fail("cannot restart " + executable_.string() + ": " + platform::last_os_error_text());
  }
  requested_ = true;
  quit_();
  return {};
}

Status RestartService::relaunch() const {
  platform::ProcessSpec spec;
  spec.program = executable_.string();
  spec.args = args_;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  spec.new_process_group = true;
  auto child = platform::spawn(spec);
  if (!child) return fail("cannot restart " + executable_.string() + ": " + child.error());
  // Normally this process ends next; should it not, the new one is still reaped when it exits.
  child->detach_reaper();
  return {};
}

}  // namespace tavo::shell
