#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/event_loop.h"

namespace tavo::commands {
namespace {

// A channel that collects records on the main thread, as a transport delivers them.
class RecordingChannel final : public Channel {
 public:
  RecordingChannel(MainThread& main, std::vector<std::string>& log) : main_(main), log_(log) {}
  bool send(const json::Ordered& record) override {
    main_.post([&log = log_, text = record.dump()] { log.push_back("record " + text); });
    return true;
  }

 private:
  MainThread& main_;
  std::vector<std::string>& log_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : runtime_(loop_, 4, 4), dispatcher_(table_, state_, runtime_) {
    table_.add({"echo_text_now", RunsOn::Main, [](Invocation& call) -> Answer {
                  TAVO_ASSIGN_OR_RETURN(auto text, call.args.text("text"));
                  TAVO_ASSIGN_OR_RETURN(auto client, call.args.client("clientId"));
                  TAVO_ASSIGN_OR_RETURN(auto note, call.args.optional_text("note"));
                  return json::Ordered{{"text", text}, {"client", client_id(client)}, {"note", note.value_or("none")}};
                }});
    table_.add({"count_in_pool", RunsOn::Pool, [](Invocation& call) -> Answer {
                  TAVO_ASSIGN_OR_RETURN(auto channel, call.args.channel("onProgress"));
                  for (int i = 0; i <= 100; ++i) channel->send(json::Ordered{{"percent", i}});
                  return nullptr;
                }});
    table_.add({"poison_the_receipts", RunsOn::Main, [](Invocation& call) -> Answer {
                  (void)call.state.receipts.with([](std::vector<ApplyReceipt>&) -> int {
                    throw std::runtime_error("fault while holding the lock");
                  });
                  return nullptr;
                }});
    table_.add({"count_receipts", RunsOn::Main, [](Invocation& call) -> Answer {
                  TAVO_ASSIGN_OR_RETURN(auto receipts, call.state.receipts.get());
                  return receipts.size();
                }});
    table_.add({"read_pending_slot", RunsOn::Main, [](Invocation& call) -> Answer {
                  TAVO_ASSIGN_OR_RETURN(auto pending, call.state.pending_deployment.get());
                  return pending.has_value();
                }});
    // Answers from a task of its own; without its argument it fails before handing the answer on.
    table_.add({.name = "answer_from_another_task",
                .runs_on = RunsOn::Pool,
                .answers_later = [](Invocation& call, Responder respond) {
                  const std::string text = call.args.text("text").value();
                  call.runtime.spawn([text, respond = std::move(respond)]() mutable { respond(text); });
                }});
    table_.add({"wait_on_main_thread", RunsOn::Main, [this](Invocation&) -> Answer {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  log_.push_back("slow finished");
                  return nullptr;
                }});
  }

  // Dispatches on the main thread and runs the loop until every call has answered.
  void call_all(std::vector<std::pair<std::string, json::Value>> calls) {
    auto pending = std::make_shared<std::atomic<int>>(static_cast<int>(calls.size()));
    for (auto& [name, args] : calls) {
      IncomingCall call;
      call.name = name;
      call.args = args;
      call.channels = [this](std::string_view, const json::Value*) -> Result<ChannelPtr> {
        return std::make_shared<RecordingChannel>(loop_, log_);
      };
      call.respond = [this, pending, name = name, answered = std::make_shared<std::atomic<int>>(0)](Answer answer) {
        EXPECT_EQ(++*answered, 1) << name << " answered more than once";
        loop_.post([this, pending, name, answer = std::move(answer)] {
          log_.push_back(name + (answer ? " ok " + answer->dump() : " err " + answer.error()));
          --*pending;
        });
      };
      loop_.post([this, call = std::move(call)]() mutable { dispatcher_.dispatch(std::move(call)); });
    }
    loop_.run_until([&] { return *pending == 0; });
  }

  EventLoop loop_;
  CommandTable table_;
  AppState state_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  std::vector<std::string> log_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  call_all({{"Echo_text_now", {}}, {"echo_text_now ", {}}, {"short_name", {}}, {std::string(34, 'x'), {}}});
  EXPECT_EQ(log_, (std::vector<std::string>{"Echo_text_now err Command Echo_text_now not found",
                                            "echo_text_now  err Command echo_text_now  not found",
                                            "short_name err Command short_name not found",
                                            std::string(34, 'x') + " err Command " + std::string(34, 'x') + " not found"}));
}

TEST_F(DispatcherTest, ArgumentsAreReadInOrderWithTheShellsErrors) {
  struct Case {
    const char* args;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"text":"hi","clientId":"claude-code"})", R"(ok {"text":"hi","client":"claude-code","note":"none"})"},
      {R"({"text":"hi","clientId":"codex","note":null,"state":1})", R"(ok {"text":"hi","client":"codex","note":"none"})"},
      {R"({"clientId":"Codex"})",
       "err invalid args `text` for command `echo_text_now`: command echo_text_now missing required key text"},
      {R"({"text":5})", "err invalid args `text` for command `echo_text_now`: invalid type: integer, expected a string"},
      {R"({"text":null})", "err invalid args `text` for command `echo_text_now`: invalid type: null, expected a string"},
      {R"({"text":"hi","clientId":"Codex"})",
       "err invalid args `clientId` for command `echo_text_now`: unknown variant, expected one of `codex`, "
       "`workbuddy`, `claude`, `claude-code`"},
      {R"({"text":"hi","clientId":"codex","note":7})",
       "err invalid args `note` for command `echo_text_now`: invalid type: integer, expected a string"},
  };
  for (const auto& c : cases) {
    log_.clear();
    call_all({{"echo_text_now", json::Value::parse(c.args)}});
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "echo_text_now " + c.answer) << c.args;
  }
}

TEST_F(DispatcherTest, ChannelRecordsArriveInOrderBeforeTheAnswer) {
  call_all({{"count_in_pool", {}}});
  ASSERT_EQ(log_.size(), 102u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(log_[i], "record {\"percent\":" + std::to_string(i) + "}");
  EXPECT_EQ(log_.back(), "count_in_pool ok null");
}

TEST_F(DispatcherTest, ASynchronousCommandHoldsBackLaterCallsUntilItAnswers) {
  call_all({{"wait_on_main_thread", {}}, {"count_receipts", {}}});
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[0], "slow finished");
  EXPECT_EQ(log_[1], "wait_on_main_thread ok null");
  EXPECT_EQ(log_[2], "count_receipts ok 0");
}

TEST_F(DispatcherTest, APoisonedSlotAnswersItsTextWhileOthersWork) {
  call_all({{"poison_the_receipts", {}}, {"count_receipts", {}}, {"read_pending_slot", {}}});
  EXPECT_EQ(log_, (std::vector<std::string>{"poison_the_receipts err 命令执行异常结束：task panicked",
                                            "count_receipts err 客户端内部回滚状态锁定失败。",
                                            "read_pending_slot ok false"}));
}

TEST_F(DispatcherTest, ACommandMayAnswerAfterItsWorkReturnsAndAFaultBeforeThatStillAnswersOnce) {
  call_all({{"answer_from_another_task", {{"text", "later"}}}});
  call_all({{"answer_from_another_task", json::Value::object()}});
  EXPECT_EQ(log_, (std::vector<std::string>{R"(answer_from_another_task ok "later")",
                                            "answer_from_another_task err 命令执行异常结束：task panicked"}));
}

TEST_F(DispatcherTest, EveryCallOfManyOverlappingCallsIsAnsweredOnce) {
  std::vector<std::pair<std::string, json::Value>> calls;
  for (int i = 0; i < 50; ++i) calls.emplace_back("count_in_pool", json::Value::object());
  call_all(calls);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& line) { return line.starts_with("count"); }),
            50);
}

}  // namespace
}  // namespace tavo::commands
