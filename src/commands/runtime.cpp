#include "commands/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <mutex>

namespace tavo::commands {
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
  if (!hook) return;
  try {
    hook();
  } catch (...) {
    // The record is best effort; a failing hook must not turn into a second fault.
  }
}

struct Runtime::Pools {
  Pools(unsigned workers, unsigned blocking_workers) : pool(workers), blocking(blocking_workers) {}
  asio::thread_pool pool;
  asio::thread_pool blocking;
};

Runtime::Runtime(MainThread& main_thread, unsigned workers, unsigned blocking_workers)
    : main_thread_(main_thread), pools_(std::make_unique<Pools>(workers, blocking_workers)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::move_only_function<void()> task) {
  asio::post(pools_->pool, [task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {
      report_task_panic();
    }
  });
}

void Runtime::post_blocking(std::function<void()> work) { asio::post(pools_->blocking, std::move(work)); }

void Runtime::shutdown() {
  pools_->pool.join();
  pools_->blocking.join();
}

}  // namespace tavo::commands
