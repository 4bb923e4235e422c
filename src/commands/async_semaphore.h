#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/runtime.h"

namespace tavo::commands {

// A semaphore of one permit for tasks of the runtime's pool. A task that waits for the
// permit holds no thread: it is queued, and started on the pool when the permit comes to
// it. Waiters are served first in, first out; a try never jumps ahead of one.
class AsyncSemaphore {
 public:
  // Holds the permit until it is destroyed (or moved from and the move destroyed).
  class Permit {
   public:
    Permit(Permit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

    // Gives the permit back now, before the end of the scope that holds it.
    void release();

   private:
    friend class AsyncSemaphore;
    explicit Permit(AsyncSemaphore* semaphore) : semaphore_(semaphore) {}
    AsyncSemaphore* semaphore_;
  };

  using Task = std::move_only_function<void(Permit)>;

  AsyncSemaphore() = default;
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Starts `task` on the runtime's pool holding the permit, once every earlier waiter has
  // had its turn. The runtime must outlive the wait.
  void acquire_then(Runtime& runtime, Task task);
  // The permit when it is free and nobody waits for it; never waits.
  std::optional<Permit> try_acquire();

 private:
  struct Waiter {
    Runtime* runtime;
    Task task;
  };

  void release();
  void start(Waiter waiter);

  std::mutex mutex_;
  bool held_ = false;  // stays true while the permit passes from one waiter to the next
  std::deque<Waiter> waiting_;
};

}  // namespace tavo::commands
