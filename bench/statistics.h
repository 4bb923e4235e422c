#pragma once

#include <algorithm>
#include <vector>

namespace tavo::bench {

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace tavo::bench
