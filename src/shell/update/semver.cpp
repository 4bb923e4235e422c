/*
 * Parses and orders semantic versions. parse() checks the build metadata after the first '+' but
 * keeps none of it, collects the pre-release identifiers after the first '-' and requires exactly
 * three numeric parts without leading zeros. Comparison goes by major, minor and patch, then puts
 * a release after its pre-releases, and otherwise compares the identifiers pair by pair.
 */
#include "shell/update/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tavo::shell {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// from_chars reports out-of-range for values above the uint64 maximum, such as
// "18446744073709551616", and that becomes the "too large" failure.
Result<std::uint64_t> numeric_part(std::string_view text) {
  // Leading zeros are not allowed in a version number ("01").
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return fail("not a version number");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return fail("version number too large");
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    // At npos, found - start wraps around and substr stops at the end, so the last part is kept.
    // Empty parts are kept as well: "1..2" gives {"1","","2"}, which the callers reject.
    parts.push_back(text.substr(start, found - start));
    if (found == std::string_view::npos) return parts;
    start = found + 1;
  }
}

std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
  const bool left_numeric = all_digits(left);
  const bool right_numeric = all_digits(right);
  if (left_numeric && right_numeric) {
    // Numeric identifiers have no leading zeros, so a shorter one is smaller: "9" < "10" because 1
    // < 2, and equal lengths compare lexically.
    if (left.size() != right.size()) return left.size() <=> right.size();
    return left <=> right;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return left <=> right;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  const std::string invalid = "invalid version `" + std::string(text) + "`";
  // rest stops before the first '+', so a '-' inside the metadata starts no pre-release:
  // "1.0.0+build-5" leaves rest "1.0.0".
  std::string_view rest = text.substr(0, text.find('+'));
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto identifier : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(identifier)) return fail(invalid);
    }
  }
  SemVer version;
  // Only the first '-' starts the pre-release; later hyphens belong to identifiers, so
  // "1.0.0-rc-1.2" gives {"rc-1","2"}.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto identifier : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier(identifier) || (all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')) {
        return fail(invalid);
      }
      version.pre_release.emplace_back(identifier);
    }
    rest = rest.substr(0, dash);
  }
  const auto numbers = split(rest, '.');
  if (numbers.size() != 3) return fail(invalid);
  auto major = numeric_part(numbers[0]);
  auto minor = numeric_part(numbers[1]);
  auto patch = numeric_part(numbers[2]);
  if (!major || !minor || !patch) return fail(invalid);
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
    return order;
  }
  if (pre_release.empty() || other.pre_release.empty()) {
    // A release has empty() true and true > false, so 1.0.0 sorts after 1.0.0-rc; two releases
    // compare equal.
    return pre_release.empty() <=> other.pre_release.empty();
  }
  const std::size_t common = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(pre_release[i], other.pre_release[i]); order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list sorts later, so "alpha" < "alpha.1".
  return pre_release.size() <=> other.pre_release.size();
}

}  // namespace tavo::shell
