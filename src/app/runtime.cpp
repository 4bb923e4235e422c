/*
 * Runs tasks on a worker pool and routes any exception that escapes a task to one process-wide
 * panic hook. The hook and its mutex are function-local statics, so they exist on first use. The
 * destructor joins both pools.
 */
#include "app/runtime.h"

#include <mutex>

namespace tavo::app {
namespace {

std::mutex& hook_lock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& panic_hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void set_task_panic_hook(std::function<void()> hook) {
  std::lock_guard guard(hook_lock());
  panic_hook() = std::move(hook);
}

void report_task_panic() noexcept {
  std::function<void()> hook;
  {
    std::lock_guard guard(hook_lock());
    hook = panic_hook();
  }
  // The hook is copied under the lock and called outside it, so a hook may call
  // set_task_panic_hook without deadlocking.
  if (!hook) return;
  try {
    hook();
  } catch (...) {
    // The record is best effort; a failing hook must not turn into a second fault.
  }
}

Runtime::Runtime(MainThread& main_thread, unsigned workers, unsigned blocking_workers)
    : main_thread_(main_thread), pool_(workers), blocking_pool_(blocking_workers) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  asio::post(pool_, [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      report_task_panic();
    }
  });
}

void Runtime::shutdown() {
  pool_.join();
  blocking_pool_.join();
}

}  // namespace tavo::app
