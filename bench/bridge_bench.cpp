// tavo-bridge-bench [runs]: 10,000 calls of a trivial command (get_codex_proxy) from the
// program's page through its bridge, against 10,000 bare script-message round trips in the
// baseline window, as the ratio of the median time per call.
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/tavo-bridge-bench
//
// Each round starts once the page's first view is painted and sends every call at once;
// the page records the order the answers arrive in.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "statistics.h"
#include "window_run.h"

namespace {

using namespace tavo::bench;

constexpr int kCalls = 10000;
constexpr double kGoal = 2.0;

struct Rounds {
  double us_per_call = 0;
  int out_of_order = 0;
};

Rounds summarise(const std::vector<WindowRun>& runs) {
  std::vector<double> per_call;
  Rounds rounds;
  for (const auto& run : runs) {
    per_call.push_back(run.bridge->ms * 1000.0 / run.bridge->calls);
    if (!run.bridge->in_order) ++rounds.out_of_order;
  }
  rounds.us_per_call = median(per_call);
  return rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto measured = run_both(runs, {.bridge_calls = kCalls});
  if (!measured) {
    std::fprintf(stderr, "tavo-bridge-bench: %s\n", measured.error().c_str());
    return 1;
  }
  const Rounds base = summarise(measured->baseline);
  const Rounds app = summarise(measured->program);
  std::printf("bridge, %d calls sent at once (medians of %d runs)\n", kCalls, runs);
  std::printf("  baseline (bare script messages):  %8.1f us per call\n", base.us_per_call);
  std::printf("  tavo-connect (get_codex_proxy):   %8.1f us per call\n", app.us_per_call);
  std::printf("  rounds answered out of order: baseline %d, tavo-connect %d\n", base.out_of_order, app.out_of_order);
  const double ratio = app.us_per_call / base.us_per_call;
  std::printf("bridge per call: ratio %.2fx (goal: within %.1fx, %s)\n", ratio, kGoal,
              verdict(ratio <= kGoal && app.out_of_order == 0));
  return 0;
}
