/*
 * Drives the Bridge that carries page messages to the command dispatcher and carries records and
 * answers back as script evaluations. The fixture registers two test commands: one on the pool
 * that streams numbered progress through a channel, and one on the main thread that echoes its
 * text. The evaluate callback keeps each evaluation whole and also split into statements. Tests
 * feed raw JSON through receive and run the main loop until enough answer statements exist. They
 * then check ordering, error text, batching, and which pages and messages get an answer at all.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "commands/event_loop.h"

namespace tavo::shell {
namespace {

// The only page the bridge answers; the last test shows that near variants and other schemes get
// nothing.
constexpr const char* kPage = "tavo://localhost/index.html";

// A bridge over the real dispatcher, with a windowless main loop; the scripts it would
// run in the page are collected in order.
class BridgeTest : public ::testing::Test {
 protected:
  // runtime_ is built over loop_, which is declared first, so pool work can hand its results back
  // to the main loop.
  BridgeTest() : runtime_(loop_, 4, 2) {
    table_.add({"progress_test_cmd", commands::RunsOn::Pool, [](commands::Invocation& call) -> commands::Answer {
                  TAVO_ASSIGN_OR_RETURN(const auto channel, call.args.channel("onProgress"));
                  TAVO_ASSIGN_OR_RETURN(const auto count, call.args.text("count"));
                  // Sends records 0 to count-1 before returning, so a test can check that every
                  // record comes before the answer.
                  for (int i = 0; i < std::stoi(count); ++i) channel->send(json::Ordered{{"percent", i}});
                  return json::Ordered("done");
                }});
    table_.add({"echo_test_command", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
                  TAVO_ASSIGN_OR_RETURN(const auto text, call.args.text("text"));
                  return json::Ordered{{"text", text}};
                }});
  }
  // The runtime is shut down here, before the members that pool work writes into are destroyed.
  ~BridgeTest() override { runtime_.shutdown(); }

  void receive(const std::string& text, const char* page = kPage) {
    bridge_.receive(page, text, nullptr);
  }
  // Runs the main loop until `count` answers have been evaluated.
  void await_answers(std::size_t count) {
    // Only answers count toward stopping, since records for channels are interleaved with them.
    loop_.run_until([&] { return answers() >= count; });
  }
  std::size_t answers() const {
    return std::count_if(scripts_.begin(), scripts_.end(),
                         [](const std::string& script) { return script.starts_with("window.__TAVO_IPC__.answer("); });
  }

  commands::EventLoop loop_;
  commands::Runtime runtime_;
  commands::AppState state_;
  commands::CommandTable table_;
  // Declared after table_, state_ and runtime_, which it takes by reference, so they are built
  // first.
  commands::Dispatcher dispatcher_{table_, state_, runtime_};
  std::vector<std::string> evaluations_;
  std::vector<std::string> scripts_;  // each evaluation's statements, one a line
  // The first callback receives each script the bridge would evaluate in the page; the second
  // hands each parsed call to the real dispatcher.
  Bridge bridge_{loop_,
                 [this](const std::string& evaluation) {
                   evaluations_.push_back(evaluation);
                   std::size_t start = 0;
                   // Splitting on ";\n" undoes how the bridge joins batched statements; the last
                   // piece has no terminator and is pushed after the loop. Example: "a;\nb" gives
                   // "a" and "b".
                   for (std::size_t end; (end = evaluation.find(";\n", start)) != std::string::npos; start = end + 2) {
                     scripts_.push_back(evaluation.substr(start, end - start));
                   }
                   scripts_.push_back(evaluation.substr(start));
                 },
                 [this](commands::IncomingCall call) { dispatcher_.dispatch(std::move(call)); }};
};

TEST_F(BridgeTest, RecordsOfEachCallArriveInOrderBeforeItsAnswer) {
  receive(R"({"id":1,"cmd":"progress_test_cmd","args":{"onProgress":{"__tavoChannel":11},"count":"200"}})");
  receive(R"({"id":2,"cmd":"progress_test_cmd","args":{"onProgress":{"__tavoChannel":12},"count":"200"}})");
  receive(R"({"id":3,"cmd":"echo_test_command","args":{"text":"é\"<"}})");
  await_answers(3);
  // 403 is 200 records for each of the two progress calls plus three answers.
  EXPECT_EQ(scripts_.size(), 403u);
  for (const auto& [id, channel] : {std::pair{1, 11}, std::pair{2, 12}}) {
    // next counts this channel's records in order, so each must carry the next percent.
    int next = 0;
    const std::string prefix = "window.__TAVO_IPC__.record(" + std::to_string(channel) + ",";
    for (const auto& script : scripts_) {
      if (script.starts_with(prefix)) {
        EXPECT_EQ(script, prefix + R"({"percent":)" + std::to_string(next++) + "})");
      } else if (script.starts_with("window.__TAVO_IPC__.answer(" + std::to_string(id) + ",")) {
        // By the time this call's answer appears, all 200 of its records must already have been
        // seen.
        EXPECT_EQ(next, 200) << "call " << id << " answered before all its records";
        EXPECT_EQ(script, "window.__TAVO_IPC__.answer(" + std::to_string(id) + R"(,true,"done"))");
      }
    }
  }
  EXPECT_NE(std::find(scripts_.begin(), scripts_.end(), R"(window.__TAVO_IPC__.answer(3,true,{"text":"é\"<"}))"),
            scripts_.end());
}

TEST_F(BridgeTest, ErrorsAnswerFalseWithTheirText) {
  // Cases in order: no channel, a channel id that is not a number, a channel that is not an
  // object, an unknown command, a command that is not a string, and args that are an array.
  receive(R"({"id":4,"cmd":"progress_test_cmd","args":{"count":"1"}})");
  receive(R"({"id":5,"cmd":"progress_test_cmd","args":{"onProgress":{"__tavoChannel":"x"},"count":"1"}})");
  receive(R"({"id":6,"cmd":"progress_test_cmd","args":{"onProgress":7,"count":"1"}})");
  receive(R"({"id":7,"cmd":"no_such_command","args":{}})");
  receive(R"({"id":8,"cmd":5})");
  receive(R"({"id":9,"cmd":"echo_test_command","args":[]})");
  await_answers(6);
  const std::vector<std::string> expected = {
      R"(window.__TAVO_IPC__.answer(4,false,"invalid args `onProgress` for command `progress_test_cmd`: command progress_test_cmd missing required key onProgress"))",
      R"(window.__TAVO_IPC__.answer(5,false,"invalid args `onProgress` for command `progress_test_cmd`: invalid type: map, expected a channel"))",
      R"(window.__TAVO_IPC__.answer(6,false,"invalid args `onProgress` for command `progress_test_cmd`: invalid type: integer, expected a channel"))",
      R"(window.__TAVO_IPC__.answer(7,false,"Command no_such_command not found"))",
      R"(window.__TAVO_IPC__.answer(8,false,"invalid message: cmd: expected a command name"))",
      R"(window.__TAVO_IPC__.answer(9,false,"invalid message: args: invalid type: sequence, expected a map"))",
  };
  // Pool and main-thread work finish in no fixed order, so the scripts are sorted; the expected
  // list is written already sorted.
  std::vector<std::string> sorted = scripts_;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
}

// The page's promise settles only with an answer: a message too deep to read, or one
// that does not parse, is answered once when its id comes before the fault.
TEST_F(BridgeTest, EveryMessageWithAnIdIsAnsweredOnce) {
  const std::string deep_prefix = R"({"id":2,"cmd":"echo_test_command","args":{"text":"x","deep":)";
  // 150000 nested arrays exceed the parser's depth limit; the error column is the prefix length
  // plus kMaxDepth minus one.
  const std::size_t deep = 150'000;
  // Lone surrogate escapes come back as replacement characters, and the call still succeeds.
  receive(R"({"id":1,"cmd":"echo_test_command","args":{"text":"a\ud800b\udc00"}})");
  receive(deep_prefix + std::string(deep, '[') + std::string(deep, ']') + "}}");
  // An invalid escape after the id: the id is known, so call 3 gets a failure.
  receive(R"({"id":3,"cmd":"echo_test_command","args":{"text":"\x"}})");
  // The closing brace is missing; the id is still read despite the spacing around it, because it
  // comes before the fault.
  receive(R"({"cmd":"echo_test_command", "id" : 4 ,"args":{"text":"x"})");
  // Nothing tells where an id after the fault would be: there is nobody to answer.
  receive(R"({"args":{"text":"\x"},"id":5,"cmd":"echo_test_command"})");
  receive(R"({"id":6,"cmd":"echo_test_command","args":{"text":"last"}})");
  // Five answers: ids 1, 2, 3, 4 and 6; message 5 gets none.
  await_answers(5);
  const std::vector<std::string> expected = {
      "window.__TAVO_IPC__.answer(1,true,{\"text\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"})",
      R"(window.__TAVO_IPC__.answer(2,false,"invalid message: recursion limit exceeded at line 1 column )" +
          std::to_string(deep_prefix.size() + json::kMaxDepth - 1) + R"("))",
      R"(window.__TAVO_IPC__.answer(3,false,"invalid message: syntax error while parsing value - invalid string: forbidden character after backslash at line 1 column 52"))",
      R"(window.__TAVO_IPC__.answer(4,false,"invalid message: syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 57"))",
      R"(window.__TAVO_IPC__.answer(6,true,{"text":"last"}))",
  };
  // Compared unsorted, so the answers must follow the order in which the messages arrived.
  EXPECT_EQ(scripts_, expected);
}

// Each evaluation is a round trip to the web process: answers made while one is pending
// join it, in order.
TEST_F(BridgeTest, AnswersReadyTogetherReachThePageInOneEvaluation) {
  // No command at all, so this fails like a message whose cmd is not a name.
  receive(R"({"id":2})");
  receive(R"({"id":3,"cmd":"echo_test_command","args":[]})");
  await_answers(2);
  ASSERT_EQ(evaluations_.size(), 1u);
  EXPECT_EQ(evaluations_[0], R"(window.__TAVO_IPC__.answer(2,false,"invalid message: cmd: expected a command name");)"
                             "\n"
                             R"(window.__TAVO_IPC__.answer(3,false,"invalid message: args: invalid type: sequence, expected a map"))");

  // The first evaluation has already gone out, so this answer starts a second one.
  receive(R"({"id":4,"cmd":"echo_test_command","args":{"text":"later"}})");
  await_answers(3);
  ASSERT_EQ(evaluations_.size(), 2u);
  EXPECT_EQ(evaluations_[1], R"(window.__TAVO_IPC__.answer(4,true,{"text":"later"}))");
}

TEST_F(BridgeTest, AnswersOnlyTheApplicationsOwnPage) {
  const std::string call = R"({"id":1,"cmd":"echo_test_command","args":{"text":"x"}})";
  // A bare origin without a path and a host that only begins with "localhost" are refused too.
  for (const char* page : {"https://example.com/", "tavo://localhost", "tavo://localhost.evil/", "tavo://other/x",
                           "about:blank", "file:///index.html", ""}) {
    receive(call, page);
  }
  // None of these carries a positive id: not JSON, no id, id 0, a negative id, and an array.
  for (const char* message : {"not json", R"({"cmd":"echo_test_command"})", R"({"id":0,"cmd":"echo_test_command"})",
                              R"({"id":-1,"cmd":"echo_test_command"})", R"([1])"}) {
    receive(message);
  }
  // Sent last; expecting exactly one script shows that none of the earlier messages was answered.
  receive(call);
  await_answers(1);
  EXPECT_EQ(scripts_, (std::vector<std::string>{R"(window.__TAVO_IPC__.answer(1,true,{"text":"x"}))"}));
}

}  // namespace
}  // namespace tavo::shell
