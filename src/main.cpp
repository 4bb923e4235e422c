// tavo-connect: the window, or (started by an installer) the installer-report mode.

#include <algorithm>
#include <string>
#include <vector>

#include "app/embedded_page.h"
#include "app/shell/application.h"
#ifdef TAVO_BENCH_BUILD
#include "bench_mark.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--report-installer-event") {
    // The installer-report mode (src/installer_mode) answers here; until it is built, a
    // report cannot be recorded.
    return 1;
  }
  tavo::app::shell::ShellOptions options{.assets = tavo::app::embedded_page_assets(), .args = args};
#ifdef TAVO_AUTOMATION_BUILD
  options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
#endif
#ifdef TAVO_BENCH_BUILD
  options.on_first_render = tavo::bench::report_first_render;
#endif
  return tavo::app::shell::run(tavo::app::shell::StartupHooks{}, options);
}
