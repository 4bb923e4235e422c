#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "commands/runtime.h"

namespace tavo::commands {

// A main thread without a window: work posted from any thread runs, in order, on the
// thread that calls run_until.
class EventLoop final : public MainThread {
 public:
  void post(std::function<void()> work) override;
  // Runs posted work until `done` answers true (checked after each piece of work).
  void run_until(const std::function<bool()>& done);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tavo::commands
