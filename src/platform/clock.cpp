#include "platform/clock.h"

#include "context.h"

namespace tavo::platform {

std::chrono::system_clock::time_point SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

// Cut short by the exit: whoever slept checks the stop signal before going on.
void SystemClock::sleep_for(std::chrono::nanoseconds duration) const { context().stopping().sleep_for(duration); }

}  // namespace tavo::platform
