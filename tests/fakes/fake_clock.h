#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace tavo::testing {

// A clock that stands still until told otherwise; sleeping records the wait and moves
// the clock on by it, at once.
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point(
                         std::chrono::seconds(1'750'000'000)));

  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void sleep_for(std::chrono::nanoseconds duration) const override;

  void set_now(std::chrono::system_clock::time_point time);
  std::vector<std::chrono::nanoseconds> sleeps() const;

  // now() in whole seconds since 1970.
  std::uint64_t now_secs() const;

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::system_clock::time_point now_;
  mutable std::chrono::nanoseconds steady_offset_{0};
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace tavo::testing
