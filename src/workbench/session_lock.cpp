/*
 * A ticket lock. Each acquire takes the next ticket and waits until serving reaches it, so waiters
 * get in in the order they arrived. A Permit releases its hold when it is destroyed or when
 * another Permit is moved over it.
 */
#include "workbench/session_lock.h"

namespace tavo::workbench {

SessionLock::Permit& SessionLock::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Before taking over the other permit's hold, the hold this permit already has is given up.
    if (lock_ != nullptr) lock_->release();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

SessionLock::Permit::~Permit() {
  if (lock_ != nullptr) lock_->release();
}

SessionLock::Permit SessionLock::acquire() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  return Permit(this);
}

std::optional<SessionLock::Permit> SessionLock::try_acquire() {
  std::lock_guard guard(mutex_);
  // This succeeds only when nobody holds the lock or waits for it, that is, when the next ticket
  // equals the one being served.
  if (next_ticket_ != serving_) return std::nullopt;
  ++next_ticket_;
  return Permit(this);
}

void SessionLock::release() {
  {
    std::lock_guard guard(mutex_);
    // The counter is advanced under the mutex, and waiters are notified after it is unlocked so
    // they can take the mutex at once.
    ++serving_;
  }
  turn_changed_.notify_all();
}

}  // namespace tavo::workbench
