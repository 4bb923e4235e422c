/*
 * Tests SemVer::parse and its ordering against semantic versioning precedence: numeric fields
 * compare as numbers, a pre-release sorts below its release, and build metadata is ignored. A
 * second test lists strings that parse must reject.
 */
#include "shell/update/semver.h"

#include <gtest/gtest.h>

namespace tavo::shell {
namespace {

struct OrderCase {
  const char* older;
  const char* newer;
};

TEST(SemVerTest, OrdersBySemanticVersioningPrecedence) {
  // Each pair is listed older first; 0.9.9 before 0.10.0 and beta.2 before beta.11 show numeric
  // rather than textual comparison.
  const OrderCase cases[] = {
      {"0.1.197", "0.1.198"},       {"0.1.197", "0.2.0"},         {"0.9.9", "0.10.0"},
      {"0.1.197", "1.0.0"},         {"1.0.0-alpha", "1.0.0"},     {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},
  };
  for (const auto& [older, newer] : cases) {
    const auto low = SemVer::parse(older);
    const auto high = SemVer::parse(newer);
    ASSERT_TRUE(low && high) << older << " / " << newer;
    EXPECT_LT(*low, *high) << older << " < " << newer;
    EXPECT_GT(*high, *low) << newer << " > " << older;
  }
  EXPECT_EQ(*SemVer::parse("0.1.197+build.5"), *SemVer::parse("0.1.197"));
}

TEST(SemVerTest, RefusesWhatIsNotASemanticVersion) {
  for (const char* text : {"", "0.1", "0.1.197.1", "v0.1.197", "01.1.1", "0.1.x", "0.1.1-", "0.1.1-01", "0.1.1+",
                           "0.1.1-a..b", " 0.1.1", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tavo::shell
