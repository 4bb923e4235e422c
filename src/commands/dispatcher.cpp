#include "commands/dispatcher.h"

namespace tavo::commands {
namespace {

// Runs one command's work, which answers its call now or hands the answer on. An
// exception that escapes the work is a fault of ours: it is reported, and the dropped
// responder answers the runtime's description.
void run(const CommandDefinition& command, IncomingCall& call, AppState& state, Runtime& runtime) {
  Responder respond(std::move(call.respond));
  try {
    ArgReader args(command.name, call.args, call.channels);
    Invocation invocation{command.name, state, runtime, call.window, args};
    if (command.answers_later) {
      command.answers_later(invocation, std::move(respond));
    } else {
      respond(command.work(invocation));
    }
  } catch (...) {
    report_task_panic();
  }
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(const CommandTable& table, AppState& state, Runtime& runtime)
    : table_(table), state_(state), runtime_(runtime) {}

bool Dispatcher::handle(IncomingCall& call) {
  const CommandDefinition* command = table_.find(call.name);
  if (command == nullptr) return false;
  if (command->runs_on == RunsOn::Main) {
    run(*command, call, state_, runtime_);
    return true;
  }
  runtime_.spawn([command, moved = std::move(call), &state = state_, &runtime = runtime_]() mutable {
    run(*command, moved, state, runtime);
  });
  return true;
}

void Dispatcher::dispatch(IncomingCall call) {
  if (handle(call)) return;
  call.respond(fail(command_not_found(call.name)));
}

}  // namespace tavo::commands
