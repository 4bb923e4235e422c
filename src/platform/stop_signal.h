#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "platform/result.h"

// The exit's word to everything in flight. Closing the window must end the process
// promptly, so every wait that may last (transfers, the sign-in listener, child
// processes, sleeps, lock waits) watches this signal and unwinds once it is raised.
namespace tavo::platform {

// The failure of work the stop cut short. Nobody is left to read it; it only has to be
// told apart from the work's own failures.
inline constexpr std::string_view kStoppedText = "程序正在退出，操作已中止";
inline std::unexpected<std::string> fail_stopped() { return fail(std::string(kStoppedText)); }

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Once, at the exit; raising again changes nothing.
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  // A descriptor that turns readable when the signal is raised, for waits that poll.
  int descriptor() const { return event_fd_; }
  // Sleeps for `duration` unless the signal comes first; false when it has come.
  bool sleep_for(std::chrono::nanoseconds duration) const;

  // A step that must not be cut short (the swap of an application bundle): while one is
  // under way, wait_for_steps() holds off a forced end of the process.
  class Step {
   public:
    explicit Step(std::shared_lock<std::shared_mutex> lock) : lock_(std::move(lock)) {}

   private:
    std::shared_lock<std::shared_mutex> lock_;
  };
  // None once the signal is raised: the step is then not to be begun.
  std::optional<Step> begin_step();
  // Waits until no step is under way. Called after raise(), so none begins afterwards.
  void wait_for_steps();

 private:
  int event_fd_ = -1;
  std::atomic<bool> raised_{false};
  std::shared_mutex steps_;
};

}  // namespace tavo::platform
