/*
 * Runs the real dispatcher in this process, with an event loop acting as the window's main thread.
 * dispatch builds an IncomingCall whose channel factory returns RecordingChannels and whose
 * respond callback posts the answer to the loop. run_until pumps that loop on the calling thread,
 * so answers and records arrive only while it runs.
 */
#include "fakes/in_process_commands.h"

#include <memory>
#include <optional>

namespace tavo::testing {
namespace {

class RecordingChannel final : public commands::Channel {
 public:
  RecordingChannel(commands::MainThread& main, std::vector<json::Ordered>& records) : main_(main), records_(records) {}
  bool send(const json::Ordered& record) override {
    // Records are appended by a posted task on the main thread, not by the sending worker.
    // records_ therefore needs no lock and keeps the order the posts run in. send always reports
    // success.
    main_.post([&records = records_, record] { records.push_back(record); });
    return true;
  }

 private:
  commands::MainThread& main_;
  std::vector<json::Ordered>& records_;
};

}  // namespace

InProcessCommands::InProcessCommands(unsigned pool_threads) : runtime_(loop_, pool_threads, 2) {}

// Members are destroyed in reverse order, so table_ and dispatcher_ would go before runtime_.
// Shutting the runtime down here first keeps its work from outliving them.
InProcessCommands::~InProcessCommands() { runtime_.shutdown(); }

void InProcessCommands::dispatch(std::string name, json::Value args, std::function<void(commands::Answer)> answered,
                                 std::function<void()> hold) {
  commands::IncomingCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.channels = [this](std::string_view, const json::Value*) -> Result<commands::ChannelPtr> {
    return std::make_shared<RecordingChannel>(loop_, records_);
  };
  call.respond = [this, answered = std::move(answered), hold = std::move(hold)](commands::Answer answer) {
    // The answer is copied into the posted task, so answered runs on the main thread. hold runs
    // next, on the responding thread, blocking whatever that thread does after answering.
    loop_.post([answered, answer = std::move(answer)] { answered(answer); });
    if (hold) hold();
  };
  dispatcher_.dispatch(std::move(call));
}

void InProcessCommands::run_until(const std::function<bool()>& done) { loop_.run_until(done); }

commands::Answer InProcessCommands::run(std::string name, json::Value args) {
  std::optional<commands::Answer> answer;
  dispatch(std::move(name), std::move(args), [&answer](commands::Answer given) { answer = std::move(given); });
  // Only the posted callback sets answer, and it runs inside run_until, so the optional is filled
  // once the loop stops.
  run_until([&answer] { return answer.has_value(); });
  return std::move(*answer);
}

// The answer is dumped compactly, with keys in the JSON value's own order.
std::string shown(const commands::Answer& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

}  // namespace tavo::testing
