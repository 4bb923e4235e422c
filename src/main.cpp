// tavo-connect: the window, or (started by an installer) the installer-report mode.

#include <algorithm>
#include <string>
#include <vector>

#include "shell/embedded_page.h"
#include "shell/gtk/application.h"
#include "telemetry/flush.h"
#include "telemetry/installer_mode.h"
#include "telemetry/panic_hook.h"
#include "telemetry/session.h"
#ifdef TAVO_BENCH_BUILD
#include "page_probe.h"
#endif

int main(int argc, char** argv) {
  if (auto status = tavo::telemetry::run_installer_mode(argc, argv)) return *status;

  const std::vector<std::string> args(argv + 1, argv + argc);
  tavo::shell::gtk::ShellOptions options{.assets = tavo::shell::embedded_page_assets(), .args = args};
#ifdef TAVO_AUTOMATION_BUILD
  options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  // A copy that a restart starts is the old copy's, not the driver's: it must neither be
  // driven nor end with its parent, the copy that is going away.
  std::erase(options.args, std::string("--automation"));
#endif
#ifdef TAVO_BENCH_BUILD
  options.probe = tavo::bench::program_probe(args);
#endif
  const tavo::shell::gtk::StartupHooks telemetry_hooks{
      .install_panic_hook = tavo::telemetry::install_panic_hook,
      .start_session = tavo::telemetry::start_session,
      .flush_pending = tavo::telemetry::flush_pending,
      .finish_session = tavo::telemetry::finish_session,
  };
  return tavo::shell::gtk::run(telemetry_hooks, options);
}
