/*
 * Carries calls between the web page and the command handler. receive accepts text only from the
 * page's own origin, parses it strictly, reads an id, a command name and optional arguments, and
 * gives the handler an IncomingCall whose callbacks turn answers and channel records into script.
 * Every script goes through post_script, which batches scripts under a mutex and schedules one
 * evaluation on the main thread per batch.
 */
#include "shell/bridge.h"

#include <memory>
#include <mutex>

#include "platform/json_prefix.h"

namespace tavo::shell {
namespace {

constexpr std::string_view kChannelKey = "__tavoChannel";

std::string compact(const json::Ordered& value) {
  return json::to_compact(value).value_or("null");
}

Result<std::uint64_t> positive_id(const json::Value* value) {
  // Only an unsigned JSON integer passes, so negatives, fractions, strings and 0 all fail.
  if (value == nullptr || !value->is_number_unsigned()) return fail("expected a positive integer");
  const auto id = value->get<std::uint64_t>();
  if (id == 0) return fail("expected a positive integer");
  return id;
}

class ScriptChannel final : public commands::Channel {
 public:
  ScriptChannel(std::uint64_t id, std::function<void(std::string)> post) : id_(id), post_(std::move(post)) {}
  bool send(const json::Ordered& record) override {
    post_(record_script(id_, record));
    // Success here means the record was queued for the page, not that the page received it.
    return true;
  }

 private:
  std::uint64_t id_;
  std::function<void(std::string)> post_;
};

struct BridgeMessage {
  std::string cmd;
  json::Value args = json::Value::object();
};

Result<BridgeMessage> read_message(json::Value& document) {
  BridgeMessage message;
  const json::Value* cmd = json::member(document, "cmd");
  if (cmd == nullptr || !cmd->is_string()) return fail("cmd: expected a command name");
  message.cmd = cmd->get<std::string>();
  if (const json::Value* args = json::member(document, "args"); args != nullptr) {
    if (!args->is_object()) return fail("args: " + json::invalid_type(*args, "a map"));
    message.args = std::move(document["args"]);
  }
  return message;
}

// The id of a message that cannot be read whole, when the members before its fault name one.
Result<std::uint64_t> id_of_unreadable(std::string_view text) {
  const auto id_text = json::leading_member(text, "id");
  if (!id_text) return fail("no id");
  const auto id = json::parse_strict(*id_text);
  // The id text must pass the same positive-integer check as the id of a readable message.
  return id ? positive_id(&*id) : fail("no id");
}

}  // namespace

bool is_own_page(std::string_view uri) {
  // Requiring '/' right after the origin stops a longer host that merely begins with the page
  // origin from passing.
  return uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() && uri[kPageOrigin.size()] == '/';
}

std::string answer_script(std::uint64_t id, const commands::Answer& answer) {
  // A failed answer is sent as its error text with a false flag, as in answer(7,false,"...").
  const std::string payload = answer ? compact(*answer) : compact(json::Ordered(answer.error()));
  return "window.__TAVO_IPC__.answer(" + std::to_string(id) + "," + (answer ? "true" : "false") + "," + payload + ")";
}

std::string record_script(std::uint64_t channel, const json::Ordered& record) {
  return "window.__TAVO_IPC__.record(" + std::to_string(channel) + "," + compact(record) + ")";
}

Bridge::Bridge(commands::MainThread& main_thread, Evaluate evaluate, Handler handler)
    : main_thread_(main_thread), evaluate_(std::move(evaluate)), handler_(std::move(handler)) {}

void Bridge::post_script(std::string script) {
  bool first = false;
  {
    std::lock_guard guard(pending_mutex_);
    // Only the call that finds the queue empty schedules an evaluation; later scripts join that
    // batch until evaluate_pending takes it, and each is separated by ";\n".
    first = pending_scripts_.empty();
    if (!first) pending_scripts_ += ";\n";
    pending_scripts_ += script;
  }
  if (first) main_thread_.post([this] { evaluate_pending(); });
}

// Answers that are ready together cross to the page in one evaluation: each evaluation is a
// round trip to the web process, which costs far more than running the statements.
void Bridge::evaluate_pending() {
  std::string scripts;
  {
    std::lock_guard guard(pending_mutex_);
    // Swapping under the lock empties the queue, so the next post_script schedules a new
    // evaluation; evaluate_ then runs outside the lock.
    scripts.swap(pending_scripts_);
  }
  evaluate_(scripts);
}

void Bridge::receive(std::string_view page_uri, std::string_view text, commands::WindowControl* window) {
  // Text from any other page is dropped without an answer.
  if (!is_own_page(page_uri)) return;
  // JSON.stringify writes a lone surrogate as an escape; it reads as U+FFFD here.
  auto document = json::parse_strict(text, {.replace_lone_surrogates = true});
  if (!document) {
    // The page waits for an answer to every call it made.
    if (const auto id = id_of_unreadable(text)) {
      post_script(answer_script(*id, fail("invalid message: " + document.error())));
    }
    return;
  }
  // Valid JSON that is not an object carries no id, so nothing can be answered.
  if (!document->is_object()) return;
  // Without an id there is nothing to answer.
  auto id = positive_id(json::member(*document, "id"));
  if (!id) return;
  auto message = read_message(*document);
  if (!message) {
    post_script(answer_script(*id, fail("invalid message: " + message.error())));
    return;
  }

  auto post = [this](std::string script) { post_script(std::move(script)); };
  commands::IncomingCall call;
  call.name = message->cmd;
  call.args = std::move(message->args);
  call.window = window;
  // A channel argument must be an object whose __tavoChannel member is a positive id; records sent
  // on it are posted as record scripts under that id.
  call.channels = [post, name = message->cmd](std::string_view key,
                                              const json::Value* argument) -> Result<commands::ChannelPtr> {
    if (argument == nullptr) return fail("command " + name + " missing required key " + std::string(key));
    auto channel = argument->is_object() ? positive_id(json::member(*argument, kChannelKey))
                                         : Result<std::uint64_t>(fail(""));
    if (!channel) return fail(json::invalid_type(*argument, "a channel"));
    return std::make_shared<ScriptChannel>(*channel, post);
  };
  // Each answer goes back under the id of the message that made the call.
  call.respond = [post, id = *id](commands::Answer answer) { post(answer_script(id, answer)); };
  handler_(std::move(call));
}

}  // namespace tavo::shell
