#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/event_loop.h"
#include "commands/runtime.h"
#include "platform/json.h"

namespace tavo::testing {

// The real command table and dispatcher in this process, as the window runs them; the
// thread that calls run or run_until acts as the main thread.
class InProcessCommands {
 public:
  explicit InProcessCommands(unsigned pool_threads = 2);
  // Lets unfinished work end before the table and state it uses go away.
  ~InProcessCommands();
  InProcessCommands(const InProcessCommands&) = delete;
  InProcessCommands& operator=(const InProcessCommands&) = delete;

  // Starts a call; `answered` gets its answer on the main thread. Progress records of any
  // channel argument are kept, in order, in records(). `hold`, when given, runs on the
  // thread that answered, right after the answer was handed to the main thread: whatever
  // the command still does after answering waits until it returns.
  void dispatch(std::string name, json::Value args, std::function<void(commands::Answer)> answered,
                std::function<void()> hold = nullptr);
  // Runs the main thread until `done` answers true (checked after each piece of work).
  void run_until(const std::function<bool()>& done);
  // One call, run to its answer.
  commands::Answer run(std::string name, json::Value args = json::Value::object());

  commands::MainThread& main_thread() { return loop_; }
  const std::vector<json::Ordered>& records() const { return records_; }

 private:
  commands::EventLoop loop_;
  commands::AppState state_;
  commands::Runtime runtime_;
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{table_, state_, runtime_};
  std::vector<json::Ordered> records_;
};

// An answer as one text for comparisons: the compact JSON with its keys in order, or
// "error: " and the error text.
std::string shown(const commands::Answer& answer);

}  // namespace tavo::testing
