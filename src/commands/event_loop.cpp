/*
 * Runs posted functions one by one, in posting order, inside run_until.
 */
#include "commands/event_loop.h"

namespace tavo::commands {

void EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void EventLoop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      // done is not rechecked while waiting: a loop already waiting returns only after the next
      // posted work runs.
      ready_.wait(lock, [this] { return !queue_.empty(); });
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace tavo::commands
