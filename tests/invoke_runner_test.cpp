/*
 * Runs the tavo-invoke runner on lines of input and checks that each line gets exactly one JSON
 * answer, in order, with exit code 0 even when every answer is an error.
 */
#include <gtest/gtest.h>

#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

TEST(InvokeRunnerTest, UnknownCommandGetsTheTablesOwnText) {
  TempDir home;
  // Command names are matched case-sensitively: detect_Clients is answered like a name that does
  // not exist.
  auto run = run_invoke({command("detect_Clients"), command("no_such_command_at_all")}, {.home = home.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.answers().size(), 2u);
  EXPECT_EQ(run.answers()[0], json::Value::parse(R"({"err":"Command detect_Clients not found"})"));
  EXPECT_EQ(run.answers()[1], json::Value::parse(R"({"err":"Command no_such_command_at_all not found"})"));
}

// The runner reads lines as the bridge reads the page's messages: every line is answered
// once, however deep, and a lone surrogate escape reads as U+FFFD.
TEST(InvokeRunnerTest, EveryLineIsAnsweredOnce) {
  TempDir home;
  const std::size_t deep = 150'000;
  const std::string deep_prefix = R"({"cmd":"detect_clients","args":{"x":)";
  auto run = run_invoke_lines({deep_prefix + std::string(deep, '[') + std::string(deep, ']') + "}}",
                               R"({"cmd":"no_such_\ud800_command"})",
                               R"({"cmd":"no_such_command", "args": {"a": "\x"}})",
                               R"({"cmd":"no_such_command_at_all"})"},
                              {.home = home.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  // The expected column puts the failure on the (kMaxDepth − 1)-th bracket after the 36-character
  // prefix, whose two objects already count toward the depth. \xEF\xBF\xBD is U+FFFD in UTF-8.
  // Parse errors carry the tavo-invoke: prefix, while the command table's errors do not.
  const std::vector<json::Value> expected = {
      {{"err", "tavo-invoke: recursion limit exceeded at line 1 column " +
                   std::to_string(deep_prefix.size() + json::kMaxDepth - 1)}},
      {{"err", "Command no_such_\xEF\xBF\xBD_command not found"}},
      {{"err", "tavo-invoke: syntax error while parsing value - invalid string: forbidden character after backslash "
               "at line 1 column 43"}},
      {{"err", "Command no_such_command_at_all not found"}},
  };
  EXPECT_EQ(run.answers(), expected);
}

}  // namespace
}  // namespace tavo::testing
