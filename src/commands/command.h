#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/runtime.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tavo::commands {

// A command answers one JSON value or one error text.
using Answer = Result<json::Ordered>;

// The answer of a record: its JSON form (the record's own to_json) or the failure text.
template <class T>
Answer record_answer(Result<T> answered) {
  if (!answered) return fail(std::move(answered.error()));
  return to_json(*answered);
}

// A command without a value: null, or the error text.
Answer null_or_error(const Status& status);

// Where a command's work runs. PoolBlocking runs like Pool; the command hands its
// blocking part to Runtime::run_blocking itself, because it owns the text that answers
// a blocking task that ended abnormally.
enum class RunsOn { Main, Pool, PoolBlocking };

// A progress channel the page created for one call. Records arrive complete and in the
// order sent, each before the call's answer.
class Channel {
 public:
  virtual ~Channel() = default;
  // false when the record could not be delivered (senders ignore it).
  virtual bool send(const json::Ordered& record) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// Turns a call's channel argument (or its absence, for transports that supply channels
// themselves) into the channel; the error describes what was wrong with the argument.
using ChannelFactory = std::function<Result<ChannelPtr>(std::string_view key, const json::Value* argument)>;

// The window that made the call (window_control only).
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status start_dragging() = 0;
  virtual Status close() = 0;
  virtual Status minimize() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_min_size(int width, int height) = 0;
  virtual Status set_size(int width, int height) = 0;
};

// Reads a command's JSON arguments by their camel-case keys. Every error is the whole
// argument error text: "invalid args `<key>` for command `<name>`: <description>".
class ArgReader {
 public:
  ArgReader(std::string_view command, const json::Value& args, ChannelFactory channels);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<ClientKind> client(std::string_view key) const;
  Result<std::vector<ClientKind>> clients(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // Any JSON value, null included; the key must be present.
  Result<json::Value> value(std::string_view key) const;
  // A missing key or null reads as none.
  Result<std::optional<json::Value>> optional_value(std::string_view key) const;
  Result<ChannelPtr> channel(std::string_view key) const;

  // A record read by `reader`, whose error is the reader's description.
  template <class T, class Reader>
  Result<T> record(std::string_view key, Reader&& reader) const {
    auto found = required(key);
    if (!found) return fail(found.error());
    auto value = std::forward<Reader>(reader)(**found);
    if (!value) return fail(invalid(key, value.error()));
    return std::move(*value);
  }

  std::string invalid(std::string_view key, std::string_view description) const;

 private:
  Result<const json::Value*> required(std::string_view key) const;
  template <class T>
  Result<T> convert(std::string_view key, Result<T> converted) const;

  std::string command_;
  const json::Value& args_;
  ChannelFactory channels_;
};

// What a command's work receives.
struct Invocation {
  std::string_view command;
  AppState& state;
  Runtime& runtime;
  WindowControl* window;  // null when the transport has no window
  const ArgReader& args;
};

// Answers one call, once, from any thread. A responder dropped without answering (its
// work ended by an exception, or never ran) answers the runtime's panic text, so that no
// call goes unanswered.
class Responder {
 public:
  explicit Responder(std::function<void(Answer)> respond) : respond_(std::move(respond)) {}
  Responder(Responder&& other) noexcept : respond_(std::exchange(other.respond_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void operator()(Answer answer);

 private:
  std::function<void(Answer)> respond_;
};

struct CommandDefinition {
  std::string name;
  RunsOn runs_on;
  // Answers by returning.
  std::function<Answer(Invocation&)> work;
  // Set in place of `work` by a command that waits for something without holding a
  // thread: it reads its arguments, then hands the responder on to what it waits for.
  std::function<void(Invocation&, Responder)> answers_later;
};

}  // namespace tavo::commands
