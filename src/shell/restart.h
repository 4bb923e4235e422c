#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavo::shell {

// The shell's process service: restarting the application (after an update). A restart
// ends the event loop like closing the window does; once the application has shut
// down, the executable (by then possibly replaced) is started again.
class RestartService {
 public:
  RestartService(std::filesystem::path executable, std::vector<std::string> args, std::function<void()> quit);

  // Fails, changing nothing, when the executable cannot be started.
  Status request();
  bool requested() const { return requested_; }
  // Starts the executable with the same arguments; called after shut-down.
  Status relaunch() const;

 private:
  std::filesystem::path executable_;
  std::vector<std::string> args_;
  std::function<void()> quit_;
  std::atomic<bool> requested_{false};
};

}  // namespace tavo::shell
