#pragma once

#include <functional>
#include <string>

#include "commands/command_table.h"

namespace tavo::commands {

// One call as a transport (the web view's bridge, tavo-invoke) hands it over.
struct IncomingCall {
  std::string name;
  json::Value args = json::Value::object();
  WindowControl* window = nullptr;
  ChannelFactory channels;
  // Answers the call; called exactly once, from any thread. The transport delivers
  // answers and channel records to its peer in the order they were made.
  std::function<void(Answer)> respond;
};

// The shell's text for a name that is not a command.
std::string command_not_found(std::string_view name);

// The command handler: runs on the main thread. Synchronous commands run there at once
// (the event loop waits for them); asynchronous ones start a task on the runtime.
class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppState& state, Runtime& runtime);

  // false when the name is not in the table; the call is then left untouched.
  bool handle(IncomingCall& call);
  // handle(), answering command_not_found for a call it does not handle.
  void dispatch(IncomingCall call);

 private:
  const CommandTable& table_;
  AppState& state_;
  Runtime& runtime_;
};

}  // namespace tavo::commands
