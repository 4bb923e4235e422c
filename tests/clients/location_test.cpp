#include "clients/location.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

class ClientLocationTest : public ::testing::Test {
 protected:
  ClientLocationTest() {
    doubles.script("PlistBuddy", json::Value::array({{{"exec", standin("PlistBuddy").string()}}}));
    auto context = doubles.context();
    context.system_root = system.path();
    scoped.emplace(std::move(context));
  }

  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  std::optional<ScopedContext> scoped;
};

TEST_F(ClientLocationTest, OpensTheFolderOfTheInstallationOrOfTheConfiguration) {
  write_bundle(system.path() / "Applications/ChatGPT.app", "com.openai.codex", "26.1");
  fs::create_directories(home.path() / ".workbuddy");
  write_text(home.path() / ".claude/settings.json", "{}");
  write_text(home.path() / ".local/bin/claude", "");
  struct Case {
    ClientKind kind;
    std::string location;
    fs::path folder;
  };
  const Case cases[] = {
      {ClientKind::Codex, "installation", system.path() / "Applications"},
      {ClientKind::WorkBuddy, "configuration", home.path() / ".workbuddy"},
      {ClientKind::ClaudeCode, "configuration", home.path() / ".claude"},
  };
  for (const auto& [kind, location, folder] : cases) {
    SCOPED_TRACE(std::string(client_id(kind)) + " " + location);
    fs::remove(doubles.folder() / "calls.jsonl");
    ASSERT_TRUE(clients::open_client_location(kind, location));
    const auto calls = doubles.await_calls_of("open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], json::Value({folder.string()}));
  }
}

TEST_F(ClientLocationTest, Refusals) {
  write_text(home.path() / ".local/bin/claude", "");
  struct Case {
    ClientKind kind;
    std::string location;
    std::string error;
  };
  const Case cases[] = {
      {ClientKind::Codex, "Configuration", "打开位置类型无效。"},
      {ClientKind::Codex, "installation", "没有找到客户端实际安装位置，请先安装客户端。"},
      {ClientKind::ClaudeCode, "installation", "没有找到客户端实际安装位置，请先安装客户端。"},
      {ClientKind::Codex, "configuration", "目录尚未生成，请先安装或完成配置：" + (home.path() / ".codex").string()},
  };
  for (const auto& [kind, location, error] : cases) {
    SCOPED_TRACE(std::string(client_id(kind)) + " " + location);
    auto opened_location = clients::open_client_location(kind, location);
    ASSERT_FALSE(opened_location);
    EXPECT_EQ(opened_location.error(), error);
  }

  // Without a home the adapter fails first, even for a bad name.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(clients::open_client_location(ClientKind::Codex, "bogus").error(), "没有找到当前用户目录。");
  EXPECT_TRUE(doubles.calls_of("open").empty());
}

TEST_F(ClientLocationTest, AnOpenThatCannotStartNamesTheFolderKind) {
  Context context = doubles.context();
  context.tools.set("open", (doubles.folder() / "missing-open").string());
  ScopedContext without_open(std::move(context));
  const std::string cause = "No such file or directory (os error 2)";

  fs::create_directories(home.path() / ".codex");
  EXPECT_EQ(clients::open_client_location(ClientKind::Codex, "configuration").error(), "打开 Codex 目录失败：" + cause);
  write_text(home.path() / ".codex/config.toml", "");
  EXPECT_EQ(clients::open_client_location(ClientKind::Codex, "configuration").error(),
            "打开 Codex 配置目录失败：" + cause);
}

TEST(ClientLocationCommandTest, AnswersThroughTheCommandTable) {
  TempHome home;
  ToolDoubles doubles;
  fs::create_directories(home.path() / ".codex");
  const auto run = run_invoke({command("open_client_location", {{"clientId", "codex"}, {"location", "configuration"}}),
                               command("open_client_location", {{"clientId", "codex"}})},
                              {.home = home.path(), .args = doubles.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json::Value({{"ok", nullptr}}));
  EXPECT_TRUE(answers[1]["err"].get<std::string>().starts_with("invalid args `location`")) << answers[1];
  EXPECT_EQ(doubles.await_calls_of("open")[0]["args"], json::Value({(home.path() / ".codex").string()}));
}

}  // namespace
}  // namespace tavo::testing
