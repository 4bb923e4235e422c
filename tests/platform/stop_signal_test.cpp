#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tavo::platform {
namespace {

using namespace std::chrono_literals;

TEST(StopSignalTest, CutsASleepShortAndEveryLaterOneAtOnce) {
  StopSignal stop;
  EXPECT_TRUE(stop.sleep_for(1ms)) << "a sleep nobody stops runs its course";

  auto sleeper = std::async(std::launch::async, [&stop] { return stop.sleep_for(1h); });
  EXPECT_EQ(sleeper.wait_for(50ms), std::future_status::timeout);
  stop.raise();
  ASSERT_EQ(sleeper.wait_for(30s), std::future_status::ready) << "the hour-long sleep ended with the signal";
  EXPECT_FALSE(sleeper.get());

  stop.raise();
  EXPECT_TRUE(stop.raised());
  EXPECT_FALSE(stop.sleep_for(1h)) << "raised once, every later sleep ends at once";
}

TEST(StopSignalTest, TheExitWaitsForAStepUnderWayAndNoneBeginsAfterIt) {
  StopSignal stop;
  auto step = stop.begin_step();
  ASSERT_TRUE(step);
  stop.raise();
  EXPECT_FALSE(stop.begin_step()) << "no step begins once the signal is raised";

  auto exit = std::async(std::launch::async, [&stop] { stop.wait_for_steps(); });
  EXPECT_EQ(exit.wait_for(100ms), std::future_status::timeout) << "the step under way holds the exit off";
  step.reset();
  EXPECT_EQ(exit.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace tavo::platform
