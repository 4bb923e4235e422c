#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tavo::shell {

// A semantic version (major.minor.patch, an optional pre-release, build metadata ignored
// when comparing), as the built-in version and the update manifest carry it.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release

  static Result<SemVer> parse(std::string_view text);
  // Precedence by the semantic-versioning rules: a pre-release sorts before its release.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace tavo::shell
