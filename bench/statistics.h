#pragma once

#include <algorithm>
#include <vector>

namespace tavo::bench {

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// How each benchmark states whether its goal holds.
inline const char* verdict(bool holds) { return holds ? "holds" : "does not hold"; }

}  // namespace tavo::bench
