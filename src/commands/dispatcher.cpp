#include "commands/dispatcher.h"

#include <memory>

namespace tavo::commands {
namespace {

// Runs one command's work and answers its call. An exception that escapes the work is
// a fault of ours: it is reported and answered with the runtime's description.
void run(const CommandDefinition& command, IncomingCall& call, AppState& state, Runtime& runtime) {
  Answer answer = fail(std::string("命令执行异常结束：") + kTaskPanicked);
  try {
    ArgReader args(command.name, call.args, call.channels);
    Invocation invocation{command.name, state, runtime, call.window, args};
    answer = command.work(invocation);
  } catch (...) {
    report_task_panic();
  }
  call.respond(std::move(answer));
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
  auto moved = std::make_shared<IncomingCall>(std::move(call));
  runtime_.spawn([command, moved, &state = state_, &runtime = runtime_] { run(*command, *moved, state, runtime); });
  return true;
}

void Dispatcher::dispatch(IncomingCall call) {
  if (handle(call)) return;
  call.respond(fail(command_not_found(call.name)));
}

}  // namespace tavo::commands
