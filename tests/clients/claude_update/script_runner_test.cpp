/*
 * Tests for running an install program with a time limit: each test runs a bash script through
 * run_with_timeout and checks the exit status, the kept tail of each stream, or the error text.
 * The time-out and the context's stopping signal must both kill the child's whole process group,
 * and a run only ends once the output pipes close, not just when the child exits. The last test
 * calls stop_install_process_tree directly on a group that has already ended.
 */
#include "clients/claude_update/script_runner.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "context.h"
#include "fakes/temp_home.h"

namespace tavo::clients::claude_update {
namespace {

using namespace std::chrono_literals;

// Wraps the script as `bash -c script`, so `$$` and background jobs belong to that shell; the
// default 10 s limit is far above what any script here needs.
Result<RunOutput> run_bash(const std::string& script, std::chrono::nanoseconds limit = 10s) {
  return run_with_timeout({.program = "/bin/bash", .args = {"-c", script}}, limit);
}

TEST(ScriptRunnerTest, ReturnsTheStatusWithEachStreamsTail) {
  struct Case {
    std::string script;
    std::optional<int> code;
    std::optional<int> signal;
    std::string stdout_bytes;
    std::string stderr_bytes;
  };
  // A normal exit fills only `code`, while a death by signal fills only `signal`, so `kill -TERM
  // $$` expects no code and signal 15.
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", 3, std::nullopt, "out\n", "err\n"},
      // Standard input is the null device: a read sees end of input at once.
      {"read line; echo \"read:$?\"", 0, std::nullopt, "read:1\n", ""},
      {"kill -TERM $$", std::nullopt, 15, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto output = run_bash(c.script);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status.code, c.code);
    EXPECT_EQ(output->status.signal, c.signal);
    EXPECT_EQ(output->stdout_bytes, c.stdout_bytes);
    EXPECT_EQ(output->stderr_bytes, c.stderr_bytes);
  }
}

TEST(ScriptRunnerTest, KeepsExactlyTheLastBytesOfALongStream) {
  // 40,000 five-digit numbers: 200,000 bytes, each position telling where it came from.
  const auto output = run_bash("seq -w 1 40000 | tr -d '\\n'; seq -w 1 40000 | tr -d '\\n' >&2");
  ASSERT_TRUE(output) << output.error();
  std::string all;
  for (int i = 1; i <= 40000; ++i) {
    const auto number = std::to_string(i);
    all += std::string(5 - number.size(), '0') + number;
  }
  ASSERT_EQ(all.size(), 200'000u);
  EXPECT_EQ(output->stdout_bytes, all.substr(all.size() - kOutputTailBytes));
  EXPECT_EQ(output->stderr_bytes, all.substr(all.size() - kOutputTailBytes));
}

TEST(ScriptRunnerTest, ATimeOutKillsEveryProcessOfTheGroup) {
  testing::TempDir dir;
  const auto marker = dir.path() / "survived";
  const auto started = std::chrono::steady_clock::now();
  // The backgrounded subshell would create the marker after 1.5 s; only a kill of the whole group
  // at the 1 s limit prevents it, and the under-5 s check shows the 30 s sleep was not waited out.
  const auto output = run_bash("(sleep 1.5; touch '" + marker.string() + "') & sleep 30", 1s);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "安装超过 1 秒仍未结束，已中止");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // Waiting past the subshell's 1.5 s gives a surviving process time to create the marker.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a process the child started outlived the time-out";
}

TEST(ScriptRunnerTest, TheExitKillsEveryProcessOfTheGroupAtOnce) {
  // A fresh context gives this test its own stopping signal, so raising it here does not stop
  // other runs.
  ScopedContext fresh_signal{Context{}};
  testing::TempDir dir;
  const auto started = dir.path() / "started";
  const auto marker = dir.path() / "survived";
  auto running = std::async(std::launch::async, [&] {
    return run_bash("(sleep 1.5; touch '" + marker.string() + "') & touch '" + started.string() + "'; sleep 600", 600s);
  });
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(10ms);
  context().stopping().raise();
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready) << "not the script's 600 s";
  const auto output = running.get();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), platform::kStoppedText);
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a process the script started outlived the exit";
}

TEST(ScriptRunnerTest, WaitsForADescendantThatHoldsTheOutputOpen) {
  // The child exits 0 at once, but its background process keeps standard output open.
  const auto output = run_bash("sleep 20 & exit 0", 1s);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "安装超过 1 秒仍未结束，已中止");

  // Here the descendant closes stdout after 0.3 s, and the output it wrote after the parent's exit
  // is still collected.
  const auto released = run_bash("(sleep 0.3; echo late) & exit 0");
  ASSERT_TRUE(released) << released.error();
  EXPECT_EQ(released->status.code, 0);
  EXPECT_EQ(released->stdout_bytes, "late\n");
}

TEST(ScriptRunnerTest, AProgramThatCannotStartIsNamedInTheError) {
  const auto output = run_with_timeout({.program = "/nonexistent/claude", .args = {"--version"}}, 1s);
  ASSERT_FALSE(output);
  // The error names the program path and carries the OS error text with its number.
  EXPECT_EQ(output.error(), "启动 /nonexistent/claude 失败：No such file or directory (os error 2)");
}

TEST(ScriptRunnerTest, StoppingAGroupThatIsGoneCountsAsStopped) {
  // /bin/true runs in its own group and is reaped before the stop, so the group no longer exists
  // when it is stopped.
  auto child = platform::spawn({.program = "/bin/true", .new_process_group = true});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->wait());
  EXPECT_TRUE(stop_install_process_tree(*child));
}

}  // namespace
}  // namespace tavo::clients::claude_update
