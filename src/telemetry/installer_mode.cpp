#include "telemetry/installer_mode.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "telemetry/installer_report.h"

namespace tavo::telemetry {
namespace {

constexpr int kReported = 0;
constexpr int kReportFailed = 1;
constexpr int kMalformedCommandLine = 2;

struct InstallerEvent {
  std::string status;
  std::string session_id;
  std::optional<std::string> error_code;
};

// Positional: report flag, status, "--installer-session", id, and with "failed" only,
// optionally "--installer-error" and a code.
std::optional<InstallerEvent> parse_arguments(const std::vector<std::string>& args) {
  if (args.size() != 4 && args.size() != 6) return std::nullopt;
  if (args[0] != kReportInstallerEventFlag || !telemetry::is_installer_outcome(args[1]) ||
      args[2] != "--installer-session" || !telemetry::is_installer_session_id(args[3])) {
    return std::nullopt;
  }
  InstallerEvent event{args[1], args[3], std::nullopt};
  if (args.size() == 6) {
    if (args[1] != "failed" || args[4] != "--installer-error" || !telemetry::is_installer_error_code(args[5])) {
      return std::nullopt;
    }
    event.error_code = args[5];
  }
  return event;
}

// The report runs to completion on a single-threaded run time on this thread.
int report(const InstallerEvent& event) {
  try {
    asio::io_context runtime(1);
    bool reported = false;
    asio::post(runtime, [&] {
      reported = telemetry::report_installer_event(event.status, event.error_code, event.session_id).has_value();
    });
    runtime.run();
    return reported ? kReported : kReportFailed;
  } catch (...) {
    return kReportFailed;  // the run time could not be built or the report broke down
  }
}

}  // namespace

std::optional<int> run_installer_mode(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (args.empty() || args.front() != kReportInstallerEventFlag) return std::nullopt;
  const auto event = parse_arguments(args);
  if (!event) return kMalformedCommandLine;
  return report(*event);
}

}  // namespace tavo::telemetry
