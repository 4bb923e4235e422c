#pragma once

#include <time.h>

#include <cstdio>
#include <string_view>

// What a benchmarked window tells the harness on standard output, one fact a line:
//   stamp <TAB> <stage> <TAB> <wall-clock nanoseconds>
//   bridge <TAB> <calls> <TAB> <milliseconds> <TAB> <1 when answered in order, else 0>
//   failed <TAB> <what went wrong>
// The wall clock, because the page's own marks can only be read against it.
namespace tavo::bench {

inline long long wall_clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline void print_stamp(std::string_view stage, long long at_ns = wall_clock_ns()) {
  std::printf("stamp\t%.*s\t%lld\n", static_cast<int>(stage.size()), stage.data(), at_ns);
  std::fflush(stdout);
}

}  // namespace tavo::bench
