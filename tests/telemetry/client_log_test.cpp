/*
 * Checks the lookup of the user's app-data folder and `client_log`, which appends UTC-timestamped
 * entries to client.log under LOCALAPPDATA/TAVO Rizezod/logs. Without LOCALAPPDATA the log writes
 * nothing. It rotates to client.log.1 only once the file is already over 1048576 bytes. It returns
 * normally even when its folder cannot be created.
 */
#include "telemetry/client_log.h"

#include <gtest/gtest.h>

#include "fakes/temp_home.h"
#include "platform/folders.h"

namespace tavo::telemetry {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;

TEST(LocalAppDataTest, UserProfileWinsOverHome) {
  struct Case {
    std::optional<std::string> profile;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  // USERPROFILE wins whenever it is set, even when it is empty, which yields a relative path. With
  // neither variable set, the lookup fails with a fixed message.
  const Case cases[] = {
      {"/profile", "/home/u", "/profile/Library/Application Support"},
      {std::nullopt, "/home/u", "/home/u/Library/Application Support"},
      {"", "/home/u", "Library/Application Support"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv profile("USERPROFILE", c.profile);
    ScopedEnv home("HOME", c.home);
    auto folder = platform::local_app_data();
    if (c.expected) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(folder->string(), *c.expected);
    } else {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error(), "没有找到当前用户目录。");
    }
  }
}

TEST(ClientLogTest, TimestampsInUtc) {
  EXPECT_EQ(format_utc_timestamp(0), "1970-01-01T00:00:00Z");
  // Covers the epoch, a leap day and the last second of a year.
  EXPECT_EQ(format_utc_timestamp(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(format_utc_timestamp(1798761599), "2026-12-31T23:59:59Z");
}

TEST(ClientLogTest, WritesOnlyWithLocalAppDataAndRotatesPastOneMebibyte) {
  TempDir root;
  {
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    client_log("nowhere");
    EXPECT_TRUE(std::filesystem::is_empty(root.path()));
  }
  ScopedEnv local("LOCALAPPDATA", root.path().string());
  const auto folder = root.path() / "TAVO Rizezod" / "logs";
  client_log("first\nsecond");
  const auto text = read_text(folder / "client.log");
  // The message follows the timestamp's Z and a space, with its embedded newline kept as given and
  // a newline added at the end.
  EXPECT_TRUE(text.ends_with("Z first\nsecond\n")) << text;

  testing::write_text(folder / "client.log", std::string(1048576, 'x'));
  // A file of exactly 1048576 bytes is not yet rotated, so the line is appended. Rotation happens
  // on the next call, when the size is already past the limit.
  client_log("at the limit");
  EXPECT_FALSE(std::filesystem::exists(folder / "client.log.1"));
  EXPECT_GT(std::filesystem::file_size(folder / "client.log"), 1048576u);
  client_log("rotated");
  EXPECT_TRUE(std::filesystem::exists(folder / "client.log.1"));
  EXPECT_TRUE(read_text(folder / "client.log").ends_with(" rotated\n"));
}

TEST(ClientLogTest, NeverFailsTheCaller) {
  TempDir root;
  // A plain file where the app folder belongs makes creating the logs folder fail. The test passes
  // as long as client_log returns.
  testing::write_text(root.path() / "TAVO Rizezod", "a file where the folder should be");
  ScopedEnv local("LOCALAPPDATA", root.path().string());
  client_log("goes nowhere");
  SUCCEED();
}

}  // namespace
}  // namespace tavo::telemetry
