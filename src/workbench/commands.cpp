#include "workbench/commands.h"

#include <optional>
#include <string>

#include "context.h"
#include "workbench/configure.h"
#include "workbench/request.h"
#include "workbench/session_lock.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {
namespace {

constexpr std::size_t kLongestBody = 32'768;

commands::Answer run_request(Operation operation, std::optional<json::Value> given) {
  const json::Value body = std::move(given).value_or(json::Value::object());
  const auto serialised = json::to_compact(body);
  if (!serialised) return fail("输入无效");
  if (serialised->size() > kLongestBody) return fail("输入内容过长");
  TAVO_ASSIGN_OR_RETURN(const auto folder, root());
  TAVO_ASSIGN_OR_RETURN(const json::Value answer,
                        request_at(folder, context().settings.new_workbench_origin, operation, body));
  return json::Ordered(answer);
}

// Requests run one at a time, in arrival order, from the body check to the answer; those
// waiting for their turn hold no thread. The arguments are read on the main thread, so the
// permit is asked for in the order the calls came. The permit goes back before the answer
// goes out: a configuration sent as soon as the answer arrives must find it free. (A request
// that throws gives it back as the exception leaves, before its dropped responder answers.)
void request(commands::Invocation& call, commands::Responder respond) {
  auto operation = call.args.record<Operation>("operation", read_operation);
  if (!operation) return respond(fail(std::move(operation.error())));
  auto body = call.args.optional_value("body");
  if (!body) return respond(fail(std::move(body.error())));
  SESSION_LOCK.acquire_then(call.runtime, [operation = *operation, body = std::move(*body),
                                           respond = std::move(respond)](SessionLock::Permit permit) mutable {
    commands::Answer answer = run_request(operation, std::move(body));
    permit.release();
    respond(std::move(answer));
  });
}

commands::Answer configure(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const ClientKind client, call.args.client("clientId"));
  TAVO_ASSIGN_OR_RETURN(const std::string model, call.args.text("model"));
  return configure_new_workbench(client, model, call.state);
}

}  // namespace

void register_new_workbench_commands(commands::CommandTable& table) {
  table.add({.name = "new_workbench_request", .runs_on = commands::RunsOn::Main, .answers_later = request});
  table.add({"configure_new_workbench", commands::RunsOn::Main, configure});
}

}  // namespace tavo::workbench
