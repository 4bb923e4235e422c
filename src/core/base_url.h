#pragma once

#include <string>
#include <string_view>

namespace tavo::core {

// The base address as clients are given it: every trailing "/" removed.
inline std::string without_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

}  // namespace tavo::core
