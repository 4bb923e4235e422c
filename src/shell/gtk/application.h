#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shell/embedded_page.h"
#include "shell/gtk/startup_probe.h"

namespace tavo::shell::gtk {

// The telemetry steps of start-up and shut-down, in the order run() calls them. Each may
// be empty; none of them can stop or delay the application.
struct StartupHooks {
  std::function<void()> install_panic_hook;  // first thing, before anything can fail
  std::function<void()> start_session;       // setup step, on the main thread
  std::function<void()> flush_pending;       // setup step, one detached task on the runtime
  std::function<void()> finish_session;      // the event loop's exit, on the main thread
};

struct ShellOptions {
  std::span<const EmbeddedAsset> assets;
  std::vector<std::string> args;  // the program's arguments, given again to a restart
  // Lets WebKitWebDriver drive the window; only test builds can turn it on.
  bool automation = false;
  // The start-up benchmark's stamps; empty in the program.
  StartupProbe probe;
};

// Window mode: builds the built-in configuration, opens the window with the embedded
// page and runs the event loop until the window closes. Answers the exit status.
int run(const StartupHooks& hooks, const ShellOptions& options);

}  // namespace tavo::shell::gtk
