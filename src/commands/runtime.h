#pragma once

#include <chrono>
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
// ... and of one the exit kept from running; nobody is left to read it.
inline constexpr const char* kTaskStopped = "task stopped at exit";

// Called whenever a task boundary turns an unexpected exception into an error (the
// telemetry panic record is written here). Never receives the exception's own text.
void set_task_panic_hook(std::function<void()> hook);
void report_task_panic() noexcept;

// The shared multi-threaded run time: a pool for asynchronous commands and a second pool
// for their blocking parts. Once the exit has raised the context's stop signal, nothing
// queued starts: a task still waiting for a thread is dropped.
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
  // reported and answered as kTaskPanicked (callers fill their "…异常结束：{}" texts);
  // work the exit kept from starting answers kTaskStopped.
  template <class F>
  auto run_blocking(F&& work) -> Result<std::invoke_result_t<F>>;

  // The exit: raises the stop signal, then waits up to `grace` for the tasks in flight
  // to unwind. True when every one has returned and the pools are stopped; false when
  // some task is still running (the caller then ends the process without waiting).
  bool stop_within(std::chrono::milliseconds grace);

  // Waits for every task to finish and stops the pools.
  void shutdown();

 private:
  void post_blocking(std::move_only_function<void()> work);

  struct Pools;  // the thread pools; kept out of this header, which most modules include
  MainThread& main_thread_;
  std::unique_ptr<Pools> pools_;
};

template <class F>
auto Runtime::run_blocking(F&& work) -> Result<std::invoke_result_t<F>> {
  using Value = std::invoke_result_t<F>;
  std::packaged_task<Value()> task(std::forward<F>(work));
  auto future = task.get_future();
  // A task the exit drops before it starts is destroyed unrun: its promise breaks.
  post_blocking([task = std::move(task)]() mutable { task(); });
  try {
    if constexpr (std::is_void_v<Value>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  } catch (const std::future_error& error) {
    if (error.code() == std::future_errc::broken_promise) return fail(kTaskStopped);
    report_task_panic();
    return fail(kTaskPanicked);
  } catch (...) {
    report_task_panic();
    return fail(kTaskPanicked);
  }
}

}  // namespace tavo::commands
