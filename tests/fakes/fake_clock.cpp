/*
 * A manual clock for tests. Wall time stays put until set_now or sleep_for moves it, and steady
 * time moves only through sleep_for. One mutex guards all state, so threads under test can sleep
 * while the test reads sleeps().
 */
#include "fakes/fake_clock.h"

namespace tavo::testing {

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard guard(mutex_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard guard(mutex_);
  // Steady time counts from the steady clock's epoch and equals the total slept, so set_now never
  // moves it.
  return std::chrono::steady_clock::time_point(steady_offset_);
}

void FakeClock::sleep_for(std::chrono::nanoseconds duration) const {
  std::lock_guard guard(mutex_);
  sleeps_.push_back(duration);
  // Wall time is cast to the system clock's tick, which truncates anything finer, while the steady
  // offset keeps the full nanoseconds.
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  steady_offset_ += duration;
}

void FakeClock::set_now(std::chrono::system_clock::time_point time) {
  std::lock_guard guard(mutex_);
  now_ = time;
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard guard(mutex_);
  return sleeps_;
}

std::uint64_t FakeClock::now_secs() const {
  // The cast truncates, so a wall time 1.9 s past a whole second reports that whole second.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count());
}

}  // namespace tavo::testing
