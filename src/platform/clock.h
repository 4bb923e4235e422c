#pragma once

#include <chrono>

namespace tavo::platform {

// Time and waiting, injectable so that tests of polling, retries and back-off run in
// milliseconds and can assert the waits.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  // Returns early once the exit's stop signal is raised.
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void sleep_for(std::chrono::nanoseconds duration) const override;
};

}  // namespace tavo::platform
