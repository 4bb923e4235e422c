#include "clients/processes.h"

#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// pgrep answers: exit 0 means "a process of that name runs".
json::Value pgrep_answers(std::initializer_list<int> exits) {
  json::Value responses = json::Value::array();
  for (int exit : exits) responses.push_back({{"exit", exit}});
  return responses;
}

json::Value names_asked(const std::vector<json::Value>& calls) {
  json::Value names = json::Value::array();
  for (const auto& call : calls) {
    EXPECT_EQ(call["args"][0], "-x");
    names.push_back(call["args"][1]);
  }
  return names;
}

class ClientProcessTest : public ::testing::Test {
 protected:
  ClientProcessTest() {
    auto context = doubles.context();
    context.clock = clock;
    scoped.emplace(std::move(context));
  }

  TempHome home;
  ToolDoubles doubles;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::optional<ScopedContext> scoped;
};

TEST_F(ClientProcessTest, EachKindAsksForItsOwnNamesInOrderAndStopsAtTheFirstHit) {
  struct Case {
    ClientKind kind;
    json::Value names;
  };
  const Case cases[] = {
      {ClientKind::Codex, {"ChatGPT", "Codex"}},
      {ClientKind::WorkBuddy, {"WorkBuddy"}},
      {ClientKind::Claude, {"Claude"}},
      {ClientKind::ClaudeCode, {"claude"}},
  };
  for (const auto& [kind, names] : cases) {
    SCOPED_TRACE(client_id(kind));
    ToolDoubles nothing_runs;
    ScopedContext context(nothing_runs.context());
    nothing_runs.script("pgrep", pgrep_answers({1}));
    EXPECT_FALSE(clients::any_process_running(clients::client_process_names(kind)));
    EXPECT_EQ(names_asked(nothing_runs.calls_of("pgrep")), names);
  }

  // Only "ChatGPT" runs: Codex counts as running after one question.
  doubles.script("pgrep", pgrep_answers({0}));
  EXPECT_TRUE(clients::any_process_running(clients::client_process_names(ClientKind::Codex)));
  EXPECT_EQ(names_asked(doubles.calls_of("pgrep")), json::Value({"ChatGPT"}));
  // The calls went to the recording double, not to the system's pgrep.
  EXPECT_EQ(fs::path(context().tools.resolve("pgrep")).parent_path(), doubles.folder());
}

TEST_F(ClientProcessTest, AStubbornProcessGetsThreeRoundsThenTheTextNamingEveryName) {
  doubles.script("pgrep", pgrep_answers({0}));
  auto stopped = clients::stop_client_processes(clients::client_process_names(ClientKind::Codex));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(),
            "ChatGPT、Codex 正在运行，已尝试自动关闭但没能结束它。请在「活动监视器」里退出 ChatGPT、Codex，再试一次。");

  EXPECT_EQ(doubles.calls_of("pgrep").size(), 33u);
  EXPECT_EQ(names_asked(doubles.calls_of("pkill")),
            json::Value({"ChatGPT", "Codex", "ChatGPT", "Codex", "ChatGPT", "Codex"}));
  std::vector<std::chrono::nanoseconds> expected;
  for (int round = 0; round < 3; ++round) {
    expected.insert(expected.end(), 10, 100ms);
    if (round < 2) expected.push_back(200ms);
  }
  EXPECT_EQ(clock->sleeps(), expected);
}

TEST_F(ClientProcessTest, StopsAsSoonAsTheProcessIsGone) {
  struct Case {
    const char* name;
    std::vector<int> pgrep;  // exits, in call order
    std::size_t pkill_rounds;
    std::size_t sleeps;
  };
  std::vector<int> ends_in_second_round(1 + 11, 0);  // before, and all of the first round
  ends_in_second_round.insert(ends_in_second_round.end(), {0, 0, 1});
  const Case cases[] = {
      {"NothingRuns", {1}, 0, 0},
      {"EndsAtTheFirstCheck", {0, 1}, 1, 0},
      {"EndsDuringTheSecondRound", ends_in_second_round, 2, 10 + 1 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolDoubles tools;
    auto context = tools.context();
    auto fake = std::make_shared<FakeClock>();
    context.clock = fake;
    ScopedContext scoped_context(std::move(context));
    json::Value responses = json::Value::array();
    for (int exit : c.pgrep) responses.push_back({{"exit", exit}});
    tools.script("pgrep", responses);
    EXPECT_TRUE(clients::stop_client_processes({"WorkBuddy"}));
    EXPECT_EQ(tools.calls_of("pkill").size(), c.pkill_rounds);
    EXPECT_EQ(fake->sleeps().size(), c.sleeps);
  }
}

TEST_F(ClientProcessTest, APgrepThatCannotStartFindsNothing) {
  Context context = doubles.context();
  context.tools.set("pgrep", (doubles.folder() / "missing-pgrep").string());
  ScopedContext without_pgrep(std::move(context));
  EXPECT_FALSE(clients::any_process_running(clients::client_process_names(ClientKind::Codex)));
  EXPECT_TRUE(clients::stop_client_processes(clients::client_process_names(ClientKind::Codex)));
  EXPECT_TRUE(doubles.calls_of("pkill").empty());
}

TEST_F(ClientProcessTest, TheOutcomeReportsWhatCameBackAndLogsIt) {
  ScopedEnv log_folder("LOCALAPPDATA", home.path().string());
  const fs::path log = home.path() / "TAVO Rizezod/logs/client.log";

  doubles.script("pgrep", pgrep_answers({1}));
  auto idle = clients::stop_client_outcome(ClientKind::Codex);
  ASSERT_TRUE(idle) << idle.error();
  EXPECT_EQ(json::to_compact(idle->to_json()).value(), R"({"stopped":true,"remaining":[]})");
  EXPECT_TRUE(doubles.calls_of("pkill").empty());
  EXPECT_FALSE(fs::exists(log));

  // ChatGPT runs, both names are gone after the first kill, then ChatGPT comes back.
  ToolDoubles tools;
  auto context = tools.context();
  context.clock = clock;
  ScopedContext scoped_context(std::move(context));
  json::Value comes_back = pgrep_answers({0, 0, 1, 1});
  for (int i = 0; i < 31; ++i) comes_back.push_back({{"exit", 0}});
  comes_back.push_back({{"exit", 1}});
  tools.script("pgrep", comes_back);
  auto outcome = clients::stop_client_outcome(ClientKind::Codex);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(json::to_compact(outcome->to_json()).value(), R"({"stopped":false,"remaining":["ChatGPT"]})");
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(30, 100ms));
  EXPECT_TRUE(read_text(log).ends_with(" stop(Codex) 未能结束：ChatGPT\n")) << read_text(log);
}

TEST(ClientProcessCommandsTest, AnswerThroughTheCommandTable) {
  TempHome home;
  ToolDoubles doubles;
  // Running at first, gone after the first kill.
  doubles.script("pgrep", pgrep_answers({0, 0, 0, 1}));
  const auto run = run_invoke({command("is_client_running", {{"clientId", "claude"}}),
                               command("stop_client", {{"clientId", "claude"}}),
                               command("stop_client", {{"clientId", "Claude"}})},
                              {.home = home.path(), .args = doubles.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], json::Value({{"ok", true}}));
  EXPECT_EQ(answers[1], json::Value({{"ok", {{"stopped", true}, {"remaining", json::Value::array()}}}}));
  EXPECT_EQ(answers[2]["err"],
            "invalid args `clientId` for command `stop_client`: unknown variant, expected one of `codex`, "
            "`workbuddy`, `claude`, `claude-code`");
  EXPECT_EQ(names_asked(doubles.calls_of("pkill")), json::Value({"Claude"}));
}

}  // namespace
}  // namespace tavo::testing
