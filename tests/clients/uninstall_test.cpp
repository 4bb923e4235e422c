#include "clients/uninstall.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/fake_clock.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNothingToRemove =
    "没有找到可卸载的 Codex 安装（/Applications 与 ~/Applications 下都没有已通过校验的 ChatGPT.app / Codex.app）。";

// Doubles for every tool, the property-list tools handing on to our stand-ins so that
// bundles are really checked and versions really read; system paths under a temporary root.
class ClientUninstallTest : public ::testing::Test {
 protected:
  ClientUninstallTest() {
    for (const std::string tool : {"PlistBuddy", "defaults"}) {
      doubles.script(tool, json::Value::array({{{"exec", standin(tool).string()}}}));
    }
    doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
    auto context = doubles.context();
    context.system_root = system.path();
    context.clock = std::make_shared<FakeClock>();
    scoped.emplace(std::move(context));
  }

  std::string uninstall_answer(ClientKind kind) {
    auto outcome = clients::uninstall_client_blocking(kind);
    if (!outcome) return outcome.error();
    return json::to_compact(outcome->to_json()).value();
  }

  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  std::optional<ScopedContext> scoped;
};

TEST_F(ClientUninstallTest, CodexLosesItsBundlesAndLanguageEntriesButKeepsItsFiles) {
  const fs::path mine = home.path() / "Applications/Codex.app";
  const fs::path shared = system.path() / "Applications/Codex.app";
  const fs::path foreign = system.path() / "Applications/ChatGPT.app";
  write_bundle(mine, "com.openai.codex", "26.1");
  write_bundle(shared, "com.openai.codex", "26.2");
  write_bundle(foreign, "com.example.chat", "1.0");
  const fs::path codex = home.path() / ".codex";
  write_text(codex / "config.toml", "model = \"gpt-5\"\n");
  write_text(codex / "auth.json", "{}");
  write_text(codex / "zh-cn-pack/strings.json", "{}");
  write_text(codex / "zh-cn-", "");
  write_text(codex / "zh-CN-x", "");
  write_text(home.path() / "elsewhere/keep.txt", "kept");
  fs::create_directory_symlink(home.path() / "elsewhere", codex / "zh-cn-link");

  EXPECT_EQ(uninstall_answer(ClientKind::Codex),
            json::to_compact(json::Ordered{
                                 {"clientId", "codex"},
                                 {"removed",
                                  {mine.string(), shared.string(), (codex / "zh-cn-").string(),
                                   (codex / "zh-cn-link").string(), (codex / "zh-cn-pack").string()}},
                                 {"notes", {"账号与配置（~/.codex）保留，重新安装后可直接用"}}})
                .value());
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_FALSE(fs::exists(codex / "zh-cn-pack"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(codex / "zh-cn-link")));
  EXPECT_EQ(read_text(home.path() / "elsewhere/keep.txt"), "kept");
  EXPECT_TRUE(fs::exists(codex / "zh-CN-x"));
  EXPECT_TRUE(fs::exists(codex / "config.toml"));
  EXPECT_TRUE(fs::exists(codex / "auth.json"));
  EXPECT_TRUE(doubles.calls_of("pkill").empty());
}

TEST_F(ClientUninstallTest, NothingVerifiedMeansNothingRemoved) {
  write_bundle(system.path() / "Applications/ChatGPT.app", "com.example.chat", "1.0");
  write_text(home.path() / ".codex/zh-cn-pack", "");
  EXPECT_EQ(uninstall_answer(ClientKind::Codex), kNothingToRemove);
  EXPECT_TRUE(fs::exists(system.path() / "Applications/ChatGPT.app"));
  EXPECT_TRUE(fs::exists(home.path() / ".codex/zh-cn-pack"));
}

TEST_F(ClientUninstallTest, ACopyStillFoundAfterwardsIsNoted) {
  // The bundles removed come from USERPROFILE; the version look-up reads HOME alone.
  TempDir profile;
  ScopedEnv user_profile("USERPROFILE", profile.path().string());
  write_bundle(profile.path() / "Applications/Codex.app", "com.openai.codex", "26.1");
  write_bundle(home.path() / "Applications/ChatGPT.app", "com.openai.codex", "25.0");
  const auto outcome = clients::uninstall_client_blocking(ClientKind::Codex);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->removed, std::vector<std::string>{(profile.path() / "Applications/Codex.app").string()});
  EXPECT_EQ(outcome->notes, std::vector<std::string>{"系统里仍能检测到 Codex，可能有其他副本，请到「应用程序」里确认"});
}

TEST_F(ClientUninstallTest, WithoutAHomeNothingUnderTheWorkingFolderIsTouched) {
  const fs::path previous = fs::current_path();
  fs::current_path(home.path());
  write_bundle(home.path() / "Applications/Codex.app", "com.openai.codex", "26.1");
  write_text(home.path() / ".codex/zh-cn-pack", "");
  {
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(uninstall_answer(ClientKind::Codex), kNothingToRemove);
    ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(uninstall_answer(ClientKind::Codex), kNothingToRemove);
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(home.path() / "Applications/Codex.app"));
  EXPECT_TRUE(fs::exists(home.path() / ".codex/zh-cn-pack"));
}

TEST_F(ClientUninstallTest, OtherClientsAreStoppedThenLeftToTheUser) {
  struct Case {
    ClientKind kind;
    json::Value pgrep;  // exits in call order
    std::string answer;
  };
  const Case cases[] = {
      {ClientKind::WorkBuddy, {1}, "WorkBuddy 请到「应用程序」或系统设置里手动卸载。"},
      {ClientKind::Claude, {1}, "Claude Desktop 请到「应用程序」或系统设置里手动卸载。"},
      {ClientKind::ClaudeCode, {1}, "Claude Code 请到「应用程序」/终端自行卸载（本客户端暂不代卸）。"},
      // Running, stopped by the first kill.
      {ClientKind::WorkBuddy, {0, 0, 1, 1}, "WorkBuddy 请到「应用程序」或系统设置里手动卸载。"},
      // Stopped, yet found again by the check that follows.
      {ClientKind::WorkBuddy, {0, 0, 1, 0}, "WorkBuddy 仍在运行，无法卸载。请先在「活动监视器」里退出后再试。"},
      // Stopped, yet Codex is never uninstalled while it runs.
      {ClientKind::Codex, {0, 0, 1, 1, 0}, "Codex 仍在运行，无法卸载。请先在「活动监视器」里退出后再试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(client_id(c.kind)) + " " + c.pgrep.dump());
    fs::remove(doubles.folder() / "calls.jsonl");
    fs::remove(doubles.folder() / "pgrep.count");
    json::Value responses = json::Value::array();
    for (const auto& exit : c.pgrep) responses.push_back({{"exit", exit}});
    doubles.script("pgrep", responses);
    EXPECT_EQ(uninstall_answer(c.kind), c.answer);
    EXPECT_EQ(doubles.calls_of("pkill").empty(), c.pgrep.size() == 1);
  }
}

TEST(ClientUninstallCommandTest, AnswersThroughTheCommandTable) {
  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  const auto run = run_invoke({command("uninstall_client", {{"clientId", "codex"}}),
                               command("uninstall_client", {{"clientId", "workbuddy"}})},
                              {.home = home.path(), .args = [&] {
                                 auto args = doubles.invoke_args();
                                 args.insert(args.end(), {"--system-root", system.path().string()});
                                 return args;
                               }()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json::Value({{"err", kNothingToRemove}}));
  EXPECT_EQ(answers[1], json::Value({{"err", "WorkBuddy 请到「应用程序」或系统设置里手动卸载。"}}));
}

}  // namespace
}  // namespace tavo::testing
