#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "context.h"
#include "fakes/tool_doubles.h"

namespace tavo::platform {
namespace {

TEST(ProcessTest, RunCapturesOutputStatusAndEnvironmentChanges) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "printf \"$TAVO_A|${TAVO_GONE-unset}\"; printf err >&2; exit 3"};
  spec.env = {{"TAVO_A", "set"}, {"TAVO_GONE", std::nullopt}};
  ::setenv("TAVO_GONE", "inherited", 1);
  auto output = run(spec);
  ::unsetenv("TAVO_GONE");
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_bytes, "set|unset");
  EXPECT_EQ(output->stderr_bytes, "err");
  EXPECT_EQ(output->status.code, 3);
  EXPECT_EQ(output->status.describe(), "exit status: 3");
}

TEST(ProcessTest, MissingProgramIsTheSystemsError) {
  auto output = run({.program = "/nonexistent/tool"});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
}

TEST(ProcessTest, ChildInItsOwnGroupCanBePolledAndKilled) {
  auto child = spawn({.program = "sleep", .args = {"30"}, .stdout_mode = Stdio::Null, .stderr_mode = Stdio::Null,
                      .new_process_group = true});
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill_group(SIGKILL));
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(status->describe(), "signal: 9 (SIGKILL)");
}

TEST(ToolTableTest, ToolsRunThroughTheTableAndDoublesRecordTheirCalls) {
  testing::ToolDoubles doubles;
  ScopedContext scoped(doubles.context());
  doubles.script("launchctl", json::Value::parse(R"([{"exit": 0, "stdout": "value\n"}, {"exit": 5}])"));

  auto first = run(context().tools.command("launchctl", {"getenv", "TAVO_API_KEY"}));
  auto second = run(context().tools.command("launchctl", {"unsetenv", "TAVO_API_KEY"}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->stdout_bytes, "value\n");
  EXPECT_EQ(second->status.code, 5);
  const auto calls = doubles.calls_of("launchctl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["args"], json::Value::parse(R"(["unsetenv","TAVO_API_KEY"])"));
  EXPECT_EQ(context().tools.resolve("/usr/libexec/PlistBuddy"), doubles.path_of("PlistBuddy").string());
}

}  // namespace
}  // namespace tavo::platform
