#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// The harness side of the window benchmarks: starts a benchmarked window and reads what it
// stamps (stamp.h).
namespace tavo::bench {

// The start-up stages in the order they are printed; each window stamps those it has.
inline constexpr std::string_view kStartupStages[] = {
    "settings loaded",     "GTK ready",           "web view created",   "first scheme request",
    "page script evaluated", "first view committed", "first view painted",
};
inline constexpr std::string_view kFirstViewPainted = "first view painted";
// The benchmarked process itself among the processes whose memory is measured; the others
// (WebKit's) go by their names.
inline constexpr std::string_view kWindowProcess = "window process";

struct BridgeRoundResult {
  int calls = 0;
  double ms = 0;
  bool in_order = false;
};

struct WindowRun {
  std::map<std::string, double, std::less<>> stage_ms;  // since just before the process started
  // Of the process and each process below it, by name; empty when not measured.
  std::map<std::string, double, std::less<>> resident_mib;
  std::optional<BridgeRoundResult> bridge;
  // From the close to the process's end; none when it had not ended kCloseLimitS later.
  std::optional<double> close_ms;
};

// How long a closed window's process is waited for.
inline constexpr int kCloseLimitS = 30;

struct WindowRunRequest {
  // Measures the resident memory a second after the first view is painted.
  bool measure_memory = false;
  // Asks the window for a round of this many bridge calls after the first view is painted.
  int bridge_calls = 0;
  // Given to the program on top of those above.
  std::vector<std::string> args;
  // Closes the window as its user does (WM_DELETE_WINDOW) once this says so, after all of
  // the above, and times the close; none: the harness ends the program.
  std::function<bool()> ready_to_close;
};

// Starts `program` with a fresh HOME (its temporary folder inside), waits until its page's
// first view is painted (and its bridge round when asked) and ends it, or closes it.
Result<WindowRun> run_window(const std::filesystem::path& program, const WindowRunRequest& request);

// The runs of the baseline window and of the program, beside this executable.
struct WindowRuns {
  std::vector<WindowRun> baseline;
  std::vector<WindowRun> program;
};

// `runs` of each, taking turns at going first.
Result<WindowRuns> run_both(int runs, const WindowRunRequest& request);

}  // namespace tavo::bench
