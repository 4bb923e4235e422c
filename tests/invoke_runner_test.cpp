#include <gtest/gtest.h>

#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

TEST(InvokeRunnerTest, UnknownCommandGetsTheTablesOwnText) {
  TempDir home;
  auto run = run_invoke({command("detect_Clients"), command("no_such_command_at_all")}, {.home = home.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.answers().size(), 2u);
  EXPECT_EQ(run.answers()[0], json::Value::parse(R"({"err":"Command detect_Clients not found"})"));
  EXPECT_EQ(run.answers()[1], json::Value::parse(R"({"err":"Command no_such_command_at_all not found"})"));
}

}  // namespace
}  // namespace tavo::testing
