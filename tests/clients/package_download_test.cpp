#include "clients/package_download.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavo::clients::package_download {
namespace {

using Due = std::optional<std::pair<std::optional<int>, std::uint64_t>>;

Due step(ProgressPacer& pacer, std::uint64_t received) {
  const auto record = pacer.after_chunk(received);
  if (!record) return std::nullopt;
  return std::pair{record->percent ? std::optional<int>(*record->percent) : std::nullopt, record->received_mib};
}

TEST(ProgressPacerTest, SendsOnlyWhenTheWholePercentChanges) {
  ProgressPacer known(300);
  EXPECT_EQ(step(known, 1), Due({0, 0}));  // the first chunk always reports
  EXPECT_EQ(step(known, 2), std::nullopt);
  EXPECT_EQ(step(known, 100), Due({33, 0}));
  EXPECT_EQ(step(known, 200), Due({66, 0}));
  EXPECT_EQ(step(known, 400), Due({100, 0}));  // more than announced still reads 100
  EXPECT_EQ(step(known, 500), std::nullopt);

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  ProgressPacer huge(kMax);
  EXPECT_EQ(step(huge, kMax / 50), Due({1, kMax / 50 / kMebibyte}));  // received × 100 saturates

  for (const auto total : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    ProgressPacer unknown(total);
    EXPECT_EQ(step(unknown, 10), Due({std::nullopt, 0}));
    EXPECT_EQ(step(unknown, kMebibyte - 1), std::nullopt);
    EXPECT_EQ(step(unknown, 3 * kMebibyte), Due({std::nullopt, 3}));
  }
}

}  // namespace
}  // namespace tavo::clients::package_download
