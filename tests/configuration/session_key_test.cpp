/*
 * Checks reading and saving one user environment variable through the launchctl tool, with
 * ToolDoubles scripting the tool's answers and recording its calls. A read trims the output and
 * treats blank output, a nonzero exit or a signal as no value, not as an error. A save passes the
 * whole value as one argument, unsets on no value, and fails on a nonzero exit. A tool path that
 * cannot be launched is an error for both operations.
 */
#include "configuration/session_key.h"

#include <gtest/gtest.h>

#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

TEST(SessionKeyTest, ReadTrimsAndTreatsBlankOrFailureAsAbsent) {
  struct Case {
    json::Value response;
    std::optional<std::string> value;
  };
  // Only trailing and leading blanks are trimmed, so inner spaces stay; output alongside exit 1 is
  // still discarded.
  const Case cases[] = {
      {{{"stdout", "sk-123\n"}}, "sk-123"},
      {{{"stdout", "with inner blank \n"}}, "with inner blank"},
      {{{"stdout", " \n\n"}}, std::nullopt},
      {{{"stdout", "sk-123\n"}, {"exit", 1}}, std::nullopt},
      {{{"signal", 9}}, std::nullopt},
  };
  for (const auto& [response, value] : cases) {
    SCOPED_TRACE(response.dump());
    ToolDoubles doubles;
    ScopedContext scoped(doubles.context());
    // One scripted response per case, because each read must make exactly one call.
    doubles.script("launchctl", json::Value::array({response}));
    auto read = configuration::read_user_environment("TAVO_API_KEY");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, value);
    const auto calls = doubles.calls_of("launchctl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], json::Value({"getenv", "TAVO_API_KEY"}));
  }
}

TEST(SessionKeyTest, PersistSetsOrUnsetsWithOneArgumentPerValue) {
  struct Case {
    std::optional<std::string> value;
    int exit;
    json::Value args;
    std::optional<std::string> error;
  };
  // A value with spaces stays one argv entry, so the tool needs no quoting; the third case fails
  // only on the exit code.
  const Case cases[] = {
      {"sk a b", 0, {"setenv", "TAVO_API_KEY", "sk a b"}, std::nullopt},
      {std::nullopt, 0, {"unsetenv", "TAVO_API_KEY"}, std::nullopt},
      {"sk", 1, {"setenv", "TAVO_API_KEY", "sk"}, "保存 macOS 用户环境失败，请重新登录后再试。"},
  };
  for (const auto& c : cases) {
    ToolDoubles doubles;
    ScopedContext scoped(doubles.context());
    doubles.script("launchctl", {{{"exit", c.exit}}});
    auto persisted = configuration::persist_user_environment(c.value);
    EXPECT_EQ(persisted ? std::nullopt : std::optional<std::string>(persisted.error()), c.error);
    const auto calls = doubles.calls_of("launchctl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], c.args);
  }
}

TEST(SessionKeyTest, AToolThatCannotStartIsAnError) {
  Context context;
  // Pointing the tool at a missing path makes the launch itself fail, which is reported as an
  // error rather than as an absent value.
  context.tools.set("launchctl", "/nonexistent/launchctl");
  ScopedContext scoped(std::move(context));
  auto read = configuration::read_user_environment("TAVO_API_KEY");
  ASSERT_FALSE(read);
  // The error text is this prefix followed by the launch failure's detail.
  EXPECT_TRUE(read.error().starts_with("读取 macOS 用户环境失败：")) << read.error();
  auto persisted = configuration::persist_user_environment("sk");
  ASSERT_FALSE(persisted);
  EXPECT_TRUE(persisted.error().starts_with("保存 macOS 用户环境失败：")) << persisted.error();
}

}  // namespace
}  // namespace tavo::testing
