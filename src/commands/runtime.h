#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/result.h"

namespace tavo::commands {

// The thread that runs the event loop (GTK's main loop in the window, a plain loop in
// tavo-invoke). Posted work runs there in the order it was posted.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> work) = 0;
};

// The runtime's description of a task that ended by an unexpected exception.
inline constexpr const char* kTaskPanicked = "task panicked";

// Called whenever a task boundary turns an unexpected exception into an error (the
// telemetry panic record is written here). Never receives the exception's own text.
void set_task_panic_hook(std::function<void()> hook);
void report_task_panic() noexcept;

// The shared multi-threaded run time: a pool for asynchronous commands and a second pool
// for their blocking parts.
class Runtime {
 public:
  Runtime(MainThread& main_thread, unsigned workers, unsigned blocking_workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  MainThread& main_thread() { return main_thread_; }

  // Starts a detached task on the pool; an exception leaving it is reported, not thrown.
  void spawn(std::move_only_function<void()> task);

  // Runs `work` on the blocking pool and waits for it. An exception leaving `work` is
  // reported and answered as kTaskPanicked (callers fill their "…异常结束：{}" texts).
  template <class F>
  auto run_blocking(F&& work) -> Result<std::invoke_result_t<F>>;

  // Waits for every task to finish and stops the pools.
  void shutdown();

 private:
  void post_blocking(std::function<void()> work);

  struct Pools;  // the thread pools; kept out of this header, which most modules include
  MainThread& main_thread_;
  std::unique_ptr<Pools> pools_;
};

template <class F>
auto Runtime::run_blocking(F&& work) -> Result<std::invoke_result_t<F>> {
  using Value = std::invoke_result_t<F>;
  std::packaged_task<Value()> task(std::forward<F>(work));
  auto future = task.get_future();
  post_blocking([&task] { task(); });
  try {
    if constexpr (std::is_void_v<Value>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (...) {
    report_task_panic();
    return fail(kTaskPanicked);
  }
}

}  // namespace tavo::commands
