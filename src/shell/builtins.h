#pragma once

#include <string>

#include "commands/dispatcher.h"
#include "shell/restart.h"
#include "shell/update/updater.h"

namespace tavo::shell {

// The shell's own commands the page may call: the version query, the update check, the
// update's download and install, and the restart. Every other "plugin:" name is refused.
class ShellBuiltins {
 public:
  ShellBuiltins(std::string version, Updater& updater, RestartService& restart, commands::Runtime& runtime);

  // Whether the name is addressed to the shell ("plugin:..."); such calls are answered
  // here, unknown ones with the table's not-found text.
  static bool addresses_shell(std::string_view name);
  // Answers a call addressed to the shell. Runs on the main thread; the update calls
  // continue on the runtime.
  void handle(commands::IncomingCall call);

 private:
  std::string version_;
  Updater& updater_;
  RestartService& restart_;
  commands::Runtime& runtime_;
};

}  // namespace tavo::shell
