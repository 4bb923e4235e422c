#pragma once

#include <time.h>

#include <cstdio>

namespace tavo::bench {

// Prints "rendered <CLOCK_MONOTONIC nanoseconds>" once the page's first frame is shown;
// the harness started the process and reads the line.
inline void report_first_render() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("rendered %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

}  // namespace tavo::bench
