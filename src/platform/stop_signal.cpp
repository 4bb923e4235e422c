/*
 * Implements the stop signal with an atomic flag and a non-blocking eventfd. raise sets the flag
 * and writes to the descriptor once, waking every poller, while other code reads the flag. Steps
 * hold a shared lock on a shared_mutex, and wait_for_steps takes it exclusively, so it returns
 * only once no step holds it.
 */
#include "platform/stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace tavo::platform {

StopSignal::StopSignal() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (event_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopSignal::~StopSignal() { ::close(event_fd_); }

void StopSignal::raise() {
  // The exchange lets only the first caller write, so the eventfd counter is bumped exactly once.
  if (raised_.exchange(true, std::memory_order_acq_rel)) return;
  // Never read: the descriptor stays readable for every later wait as well.
  const std::uint64_t one = 1;
  while (::write(event_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool StopSignal::sleep_for(std::chrono::nanoseconds duration) const {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + duration;
  for (;;) {
    if (raised()) return false;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    // Rounded up, so that a pause below a millisecond does not spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Waits on the descriptor for the rounded time, capped at 60 000 ms to fit poll's int timeout;
    // any wake just loops back to the flag and deadline checks.
    pollfd watched{event_fd_, POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
  }
}

std::optional<StopSignal::Step> StopSignal::begin_step() {
  std::shared_lock lock(steps_);
  // The flag is read while the shared lock is held, so a step that gets past this check blocks
  // wait_for_steps until the Step is destroyed.
  if (raised()) return std::nullopt;
  return Step(std::move(lock));
}

void StopSignal::wait_for_steps() { std::unique_lock wait(steps_); }

}  // namespace tavo::platform
