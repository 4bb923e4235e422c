// tavo-startup-bench [runs]: the program's start-up and resident memory against the baseline
// window (baseline_window.cpp), as ratios of medians, with the time each stage was reached.
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/tavo-startup-bench
//
// Each run starts both windows with a fresh HOME, taking turns at going first. Start-up is
// the time from just before the process starts to its page's first view painted (the page
// marks it); memory is the resident size of the process and every process below it (the
// web and network processes) a second later.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "statistics.h"
#include "window_run.h"

namespace {

using namespace tavo::bench;

constexpr double kStartupGoal = 1.2;
constexpr double kMemoryGoal = 1.1;

// The median time a stage was reached, or none when the window does not stamp it.
std::optional<double> stage_median(const std::vector<WindowRun>& runs, std::string_view stage) {
  std::vector<double> samples;
  for (const auto& run : runs) {
    if (const auto found = run.stage_ms.find(stage); found != run.stage_ms.end()) samples.push_back(found->second);
  }
  if (samples.empty()) return std::nullopt;
  return median(samples);
}

std::string shown(std::optional<double> ms) {
  if (!ms) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *ms);
  return text;
}

// The median resident size of the processes called `name`, or of all of them without one.
double memory_median(const std::vector<WindowRun>& runs, std::optional<std::string_view> name = std::nullopt) {
  std::vector<double> samples;
  for (const auto& run : runs) {
    double mib = 0;
    for (const auto& [process, size] : run.resident_mib) {
      if (!name || process == *name) mib += size;
    }
    samples.push_back(mib);
  }
  return median(samples);
}

// Every process name either window had.
std::set<std::string, std::less<>> process_names(const WindowRuns& measured) {
  std::set<std::string, std::less<>> names;
  for (const auto* runs : {&measured.baseline, &measured.program}) {
    for (const auto& run : *runs) {
      for (const auto& [process, size] : run.resident_mib) names.insert(process);
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  auto measured = run_both(runs, {.measure_memory = true});
  if (!measured) {
    std::fprintf(stderr, "tavo-startup-bench: %s\n", measured.error().c_str());
    return 1;
  }
  std::printf("start-up, ms since the process started (medians of %d runs)\n", runs);
  std::printf("  %-24s %10s %14s\n", "stage", "baseline", "tavo-connect");
  for (const auto stage : kStartupStages) {
    std::printf("  %-24.*s %10s %14s\n", static_cast<int>(stage.size()), stage.data(),
                shown(stage_median(measured->baseline, stage)).c_str(),
                shown(stage_median(measured->program, stage)).c_str());
  }
  // Every run has the last stage: run_window waits for it.
  const double startup_ratio =
      *stage_median(measured->program, kFirstViewPainted) / *stage_median(measured->baseline, kFirstViewPainted);
  std::printf("start-up to the first view painted: ratio %.2fx (goal: within %.1fx, %s)\n", startup_ratio,
              kStartupGoal, verdict(startup_ratio <= kStartupGoal));
  std::printf("resident memory a second later, MiB (medians)\n");
  std::printf("  %-24s %10s %14s\n", "process", "baseline", "tavo-connect");
  for (const auto& name : process_names(*measured)) {
    std::printf("  %-24s %10.1f %14.1f\n", name.c_str(), memory_median(measured->baseline, name),
                memory_median(measured->program, name));
  }
  const double base_mib = memory_median(measured->baseline);
  const double app_mib = memory_median(measured->program);
  const double memory_ratio = app_mib / base_mib;
  std::printf("resident memory, all processes: baseline %.1f MiB, tavo-connect %.1f MiB, ratio %.2fx "
              "(goal: within %.1fx, %s)\n",
              base_mib, app_mib, memory_ratio, kMemoryGoal, verdict(memory_ratio <= kMemoryGoal));
  return 0;
}
