/*
 * Implements the one-permit semaphore: acquire_then takes a free permit or queues the task, and a
 * Permit's release hands the permit straight to the oldest waiter, keeping held_ true so that
 * try_acquire cannot slip in between.
 */
#include "commands/async_semaphore.h"

namespace tavo::commands {

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Gives back any permit already held here before taking the other's, so that permit is not
    // lost.
    release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

AsyncSemaphore::Permit::~Permit() { release(); }

void AsyncSemaphore::Permit::release() {
  // Nulling the pointer first makes a second release, or the destructor after an early one, do
  // nothing.
  if (AsyncSemaphore* semaphore = std::exchange(semaphore_, nullptr)) semaphore->release();
}

void AsyncSemaphore::acquire_then(Runtime& runtime, Task task) {
  {
    std::lock_guard guard(mutex_);
    if (held_) {
      waiting_.push_back({&runtime, std::move(task)});
      return;
    }
    held_ = true;
  }
  start({&runtime, std::move(task)});
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  std::lock_guard guard(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return Permit(this);
}

void AsyncSemaphore::release() {
  std::optional<Waiter> next;
  {
    std::lock_guard guard(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    next.emplace(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  start(std::move(*next));
}

// Never runs the task on the calling thread: a release on the main thread must not start
// a task that blocks there.
void AsyncSemaphore::start(Waiter waiter) {
  waiter.runtime->spawn([task = std::move(waiter.task), permit = Permit(this)]() mutable { task(std::move(permit)); });
}

}  // namespace tavo::commands
