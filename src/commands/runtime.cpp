/*
 * Implements the runtime: every task goes through Pools::post, which counts it as in flight until
 * it has run or been skipped, and skips its body once the context's stop signal is raised;
 * stop_within raises that signal and waits for the count to reach zero before joining both pools.
 * The panic hook sits behind its own mutex.
 */
#include "commands/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <mutex>

#include "context.h"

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
    // The hook is copied out under the lock and called outside it, so a hook that sets the hook,
    // or runs long, does not hold the lock.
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

  // Posts `work` to `to`, counted from now until it has run or been dropped.
  void post(asio::thread_pool& to, std::move_only_function<void()> work) {
    {
      std::lock_guard guard(mutex);
      ++in_flight;
    }
    asio::post(to, [this, work = std::move(work)]() mutable {
      // A task dequeued after the stop is raised is not run, yet it is still destroyed and counted
      // down, so a caller in run_blocking sees a broken promise.
      if (!context().stopping().raised()) work();
      work = nullptr;  // what the task holds goes before it counts as ended
      std::lock_guard guard(mutex);
      if (--in_flight == 0) idle.notify_all();
    });
  }

  bool wait_idle(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, grace, [this] { return in_flight == 0; });
  }

  std::mutex mutex;
  std::condition_variable idle;
  std::size_t in_flight = 0;
  asio::thread_pool pool;
  asio::thread_pool blocking;
};

Runtime::Runtime(MainThread& main_thread, unsigned workers, unsigned blocking_workers)
    : main_thread_(main_thread), pools_(std::make_unique<Pools>(workers, blocking_workers)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::move_only_function<void()> task) {
  pools_->post(pools_->pool, [task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {
      report_task_panic();
    }
  });
}

void Runtime::post_blocking(std::move_only_function<void()> work) { pools_->post(pools_->blocking, std::move(work)); }

bool Runtime::stop_within(std::chrono::milliseconds grace) {
  context().stopping().raise();
  // On timeout the pools are not joined, since join would wait for the task still running.
  if (!pools_->wait_idle(grace)) return false;
  shutdown();
  return true;
}

void Runtime::shutdown() {
  pools_->pool.join();
  pools_->blocking.join();
}

}  // namespace tavo::commands
