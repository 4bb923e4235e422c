/*
 * Tests how clients are launched on macOS: an API key published with launchctl, a running process
 * stopped through pgrep and pkill, and the app opened through open. Every tool is a recording
 * double whose calls are read back as text lines, under a temporary HOME and system root. The
 * fixture's fake clock lets the watch over the open process end without waiting; one test swaps in
 * the system clock to see real exits. The last tests go through the command table, ending with a
 * key saved by applying a configuration and handed to the launched client.
 */
#include "clients/launch.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/bundles.h"
#include "fakes/fake_clock.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the saved-key lookup a launch is given. It checks that only the Codex kind asks, and
// fails as if no connection were saved when key holds no value.
clients::SavedRelayKey saved(std::optional<std::string> key) {
  return [key](ClientKind kind) -> Result<std::string> {
    EXPECT_EQ(kind, ClientKind::Codex);
    if (!key) return fail("没有保存的连接");
    return *key;
  };
}

// The calls of the tools a launch uses, as "<tool> <args...>", in order.
std::vector<std::string> launch_calls(const ToolDoubles& doubles) {
  std::vector<std::string> lines;
  for (const auto& call : doubles.calls()) {
    const std::string tool = call["tool"];
    // Property-list reads are dropped, as reading a bundle's identity is not one of the launch
    // steps under test.
    if (tool == "PlistBuddy") continue;
    std::string line = tool;
    for (const auto& arg : call["args"]) line += " " + arg.get<std::string>();
    lines.push_back(line);
  }
  return lines;
}

// A temporary HOME and system root, recording doubles for every tool (the property-list
// tool handing on to our stand-in, so bundles are really checked) and a stopped clock.
class ClientLaunchTest : public ::testing::Test {
 protected:
  ClientLaunchTest() {
    // The property-list tool hands on to the real test executable, so bundles written by the tests
    // are really read.
    doubles.script("PlistBuddy", json::Value::array({{{"exec", standin("PlistBuddy").string()}}}));
    use_clock(clock);
  }

  void use_clock(std::shared_ptr<const platform::Clock> chosen) {
    // The previous scoped context is dropped before the new one is built, so at most one is live
    // at a time.
    scoped.reset();
    auto context = doubles.context();
    context.system_root = system.path();
    context.clock = std::move(chosen);
    scoped.emplace(std::move(context));
  }

  fs::path install_codex() {
    // The bundle's name differs from the client's, so the tests can see that the stopped process
    // follows the bundle's name.
    const fs::path bundle = system.path() / "Applications/ChatGPT.app";
    write_bundle(bundle, "com.openai.codex", "26.1");
    return bundle;
  }
  void write_codex_provider(const std::string& provider) {
    write_text(home.path() / ".codex/config.toml", "model_provider = \"" + provider + "\"\nmodel = \"gpt-5\"\n");
  }
  // The stopped clock ends the watch before `open` has run: wait for its call.
  void await_open() const { (void)doubles.await_calls_of("open"); }
  std::optional<std::string> key_given_to_open() const {
    // Waits for the open call before reading it, as the stopped clock can end the launch before
    // open has run.
    const auto opens = doubles.await_calls_of("open");
    EXPECT_EQ(opens.size(), 1u);
    // Returns nullopt when the open call ran without TAVO_API_KEY in its environment.
    if (opens.empty() || !opens[0]["env"].contains("TAVO_API_KEY")) return std::nullopt;
    return opens[0]["env"]["TAVO_API_KEY"].get<std::string>();
  }

  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::optional<ScopedContext> scoped;
  commands::AppState state;
};

TEST_F(ClientLaunchTest, CodexPublishesTheKeyThenStopsThenOpensWithTheKey) {
  const fs::path bundle = install_codex();
  write_codex_provider("tavo_route");
  // ChatGPT runs until the first kill.
  doubles.script("pgrep", json::Value::array({{{"exit", 0}}, {{"exit", 1}}}));

  ASSERT_TRUE(clients::launch_client(ClientKind::Codex, state, saved("sk-saved")));
  await_open();
  // The key is published first. The running app is then killed and checked again, and open comes
  // only once pgrep finds none.
  EXPECT_EQ(launch_calls(doubles), (std::vector<std::string>{"launchctl setenv TAVO_API_KEY sk-saved", "pgrep -x ChatGPT",
                                                             "pkill -x ChatGPT", "pgrep -x ChatGPT",
                                                             "open -a " + bundle.string()}));
  EXPECT_EQ(key_given_to_open(), "sk-saved");
}

TEST_F(ClientLaunchTest, CodexKeyFollowsTheSavedConnectionElseTheActiveProfile) {
  struct Case {
    const char* name;
    std::optional<std::string> saved_key;
    std::string provider;
    std::optional<std::string> active_key;
    std::string launchctl;
    std::optional<std::string> open_key;
  };
  // launchctl gets setenv only when the provider is exactly tavo_route and a saved key exists;
  // otherwise the key is unset. open gets the saved key if there is one, else the active profile's
  // key, else none.
  const Case cases[] = {
      {"RoutedWithSavedKey", "sk-saved", "tavo_route", "sk-active", "setenv TAVO_API_KEY sk-saved", "sk-saved"},
      {"OfficialSignInStillCarriesTheSavedKey", "sk-saved", "openai", std::nullopt, "unsetenv TAVO_API_KEY",
       "sk-saved"},
      {"NoSavedKeyUsesTheActiveProfile", std::nullopt, "tavo_route", "sk-active", "unsetenv TAVO_API_KEY",
       "sk-active"},
      {"NoKeyAnywhere", std::nullopt, "tavo_route", std::nullopt, "unsetenv TAVO_API_KEY", std::nullopt},
      {"ProviderOfOtherCaseIsNotRouted", "sk-saved", "TAVO_ROUTE", std::nullopt, "unsetenv TAVO_API_KEY", "sk-saved"},
  };
  install_codex();
  doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the calls file clears the recorded calls, so each case sees only its own.
    fs::remove(doubles.folder() / "calls.jsonl");
    write_codex_provider(c.provider);
    std::optional<core::ServiceProfile> active;
    if (c.active_key) active = core::ServiceProfile{.api_base = "https://relay.example/v1", .api_key = *c.active_key};
    // A nullopt profile clears any key left by the previous case.
    ASSERT_TRUE(state.service_profile.set(active));

    ASSERT_TRUE(clients::launch_client_command(ClientKind::Codex, state, false, saved(c.saved_key)));
    const auto launchctl = doubles.calls_of("launchctl");
    ASSERT_EQ(launchctl.size(), 1u);
    // Two or three arguments are joined, since unsetenv has no value to pass.
    EXPECT_EQ(launchctl[0]["args"][0].get<std::string>() + " " + launchctl[0]["args"][1].get<std::string>() +
                  (launchctl[0]["args"].size() > 2 ? " " + launchctl[0]["args"][2].get<std::string>() : ""),
              c.launchctl);
    EXPECT_EQ(key_given_to_open(), c.open_key);
  }
}

TEST_F(ClientLaunchTest, FailuresBeforeTheStartRunNothingAfterThem) {
  install_codex();
  write_codex_provider("tavo_route");

  // A failing launchctl ends the launch right after it, even with restart set.
  doubles.script("launchctl", json::Value::array({{{"exit", 1}}}));
  auto refused = clients::launch_client_command(ClientKind::Codex, state, true, saved("sk-saved"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "保存 macOS 用户环境失败，请重新登录后再试。");
  EXPECT_EQ(launch_calls(doubles), std::vector<std::string>{"launchctl setenv TAVO_API_KEY sk-saved"});

  // A poisoned active-profile slot, when no saved key stands in for it.
  doubles.script("launchctl", json::Value::array({{{"exit", 0}}}));
  doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  // The callback throws while the slot's lock is held, which leaves the slot failing for later
  // calls.
  EXPECT_ANY_THROW((void)state.service_profile.with([](std::optional<core::ServiceProfile>&) -> int {
    throw std::runtime_error("fault while holding the lock");
  }));
  // With no saved key, the launch reads the active profile and fails on the broken slot before
  // open.
  auto poisoned = clients::launch_client_command(ClientKind::Codex, state, false, saved(std::nullopt));
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), "客户端内部状态锁定失败。");
  EXPECT_TRUE(doubles.calls_of("open").empty());

  // Claude Code without its executable: nothing is stopped or started, even on restart.
  fs::remove(doubles.folder() / "calls.jsonl");
  // The missing executable is detected before any tool runs.
  auto missing = clients::launch_client_command(ClientKind::ClaudeCode, state, true, saved("sk-saved"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "没有找到 Claude Code 的可执行文件，请先在客户端点「一键安装」。");
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(ClientLaunchTest, TargetsAndWhatARestartStops) {
  const fs::path claude = home.path() / ".local/bin/claude";
  write_text(claude, "#!/bin/sh\n");
  fs::create_directories(home.path() / "Applications/WorkBuddy.app");
  doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));

  struct Case {
    ClientKind kind;
    bool restart;
    std::vector<std::string> calls;
  };
  // pgrep exits 1 here, so restarts find nothing running and no pkill appears; without restart the
  // check is skipped entirely.
  const Case cases[] = {
      {ClientKind::ClaudeCode, true, {"pgrep -x claude", "open -a Terminal " + claude.string()}},
      {ClientKind::ClaudeCode, false, {"open -a Terminal " + claude.string()}},
      {ClientKind::WorkBuddy, true,
       {"pgrep -x WorkBuddy", "open -a " + (home.path() / "Applications/WorkBuddy.app").string()}},
      {ClientKind::Claude, true, {"pgrep -x Claude Desktop", "open -a Claude Desktop"}},
      {ClientKind::Codex, true, {"launchctl unsetenv TAVO_API_KEY", "pgrep -x Codex", "open -a Codex"}},
  };
  for (const auto& [kind, restart, calls] : cases) {
    SCOPED_TRACE(std::string(client_id(kind)) + (restart ? " restart" : ""));
    fs::remove(doubles.folder() / "calls.jsonl");
    // no_saved_relay_key gives no key, so the last case unsets it before looking for the process
    // by the display name.
    ASSERT_TRUE(clients::launch_client_command(kind, state, restart, clients::no_saved_relay_key));
    await_open();
    EXPECT_EQ(launch_calls(doubles), calls);
  }
}

TEST(ClientLaunchTargetTest, BundleStemOrDisplayName) {
  struct Case {
    ClientKind kind;
    std::optional<fs::path> executable;
    std::vector<std::string> args;
    std::vector<std::string> stops;
  };
  // Process names follow the bundle's file name without .app, which for a bundle named only .app
  // is .app itself. With no bundle, with an empty stem as for /, or with the path holding byte
  // 0xff, the display name is stopped instead. The open arguments carry the path, changed only in
  // that 0xff case.
  const Case cases[] = {
      {ClientKind::Codex, fs::path("/Applications/ChatGPT.app"), {"-a", "/Applications/ChatGPT.app"}, {"ChatGPT"}},
      {ClientKind::Codex, std::nullopt, {"-a", "Codex"}, {"Codex"}},
      {ClientKind::WorkBuddy, fs::path("/Apps/\xff.app"), {"-a", "/Apps/\xEF\xBF\xBD.app"}, {"WorkBuddy"}},
      {ClientKind::Claude, fs::path("/Applications/.app"), {"-a", "/Applications/.app"}, {".app"}},
      {ClientKind::Claude, fs::path("/"), {"-a", "/"}, {"Claude Desktop"}},
      {ClientKind::ClaudeCode, fs::path("/usr/local/bin/claude"), {"-a", "Terminal", "/usr/local/bin/claude"},
       {"claude"}},
  };
  for (const auto& [kind, executable, args, stops] : cases) {
    SCOPED_TRACE(executable ? executable->string() : "none");
    auto target = clients::client_launch_target(kind, executable);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target->open_args, args);
    EXPECT_EQ(target->process_names, stops);
  }
}

TEST_F(ClientLaunchTest, WatchingTheOpenProcess) {
  ScopedEnv log_folder("LOCALAPPDATA", home.path().string());
  const fs::path log = home.path() / "TAVO Rizezod/logs/client.log";
  // The exits must be seen as they happen, so this clock really waits.
  use_clock(std::make_shared<platform::SystemClock>());
  struct Case {
    json::Value open;
    std::optional<std::string> error;
  };
  // The open double's exit decides the outcome. 0 is success and any other code fails with that
  // code in the text; a signal leaves no exit code, and the text carries no number.
  const Case cases[] = {
      {{{"exit", 0}}, std::nullopt},
      {{{"exit", 1}}, "启动 WorkBuddy 后立即退出（退出码：1），请从开始菜单验证安装或重新安装。"},
      {{{"exit", 42}}, "启动 WorkBuddy 后立即退出（退出码：42），请从开始菜单验证安装或重新安装。"},
      {{{"signal", 9}}, "启动 WorkBuddy 后立即退出（退出码：未知），请从开始菜单验证安装或重新安装。"},
  };
  for (const auto& [open, error] : cases) {
    SCOPED_TRACE(open.dump());
    doubles.script("open", json::Value::array({open}));
    auto launched = clients::launch_client(ClientKind::WorkBuddy, state, clients::no_saved_relay_key);
    EXPECT_EQ(launched ? std::nullopt : std::optional<std::string>(launched.error()), error);
    if (error) {
      // A failed launch_client also appends its error to the client log under LOCALAPPDATA.
      EXPECT_TRUE(read_text(log).ends_with(" launch(WorkBuddy) 失败：" + *error + "\n"));
    }
  }

  // A restart fails the same way but leaves no log line.
  const std::string logged = read_text(log);
  doubles.script("open", json::Value::array({{{"exit", 1}}}));
  // launch_client_command with restart set fails the same way.
  EXPECT_FALSE(clients::launch_client_command(ClientKind::WorkBuddy, state, true, clients::no_saved_relay_key));
  EXPECT_EQ(read_text(log), logged);
}

// The states of this process's children named `name` that are still in the process table:
// running, or ended but not reaped ("Z").
std::vector<std::string> child_states(std::string_view name) {
  std::vector<std::string> states;
  // Entries are matched against the parent pid field, so only this test process's own children
  // count.
  const std::string parent = std::to_string(::getpid());
  // Reads the Linux process table, so this helper needs /proc.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries that are not processes have no stat file and are skipped here.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command name may hold blanks, so read after its ")".
    const auto name_start = line.find('(') + 1;
    // rfind takes the last ), since the command name itself may contain one.
    const auto name_end = line.rfind(')');
    std::istringstream rest(line.substr(name_end + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // The command name is the text between the first ( and the last ).
    if (ppid == parent && line.substr(name_start, name_end - name_start) == name) states.push_back(state);
  }
  return states;
}

TEST_F(ClientLaunchTest, AnOpenStillRunningAfterTheWatchIsASuccessAndIsReapedLater) {
  // open keeps running for 300 ms, longer than the watch lasts on the stopped clock.
  doubles.script("open", json::Value::array({{{"sleep_ms", 300}}}));
  ASSERT_TRUE(clients::launch_client(ClientKind::WorkBuddy, state, clients::no_saved_relay_key));
  // The watch makes 48 sleeps of 25 ms, 1.2 s of clock time that passes at once on the fake clock.
  // It then treats the still-running open as a success.
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(48, 25ms));

  // Once the double has ended, nothing of it is left behind: an unreaped one would stay as "Z".
  ASSERT_EQ(doubles.await_calls_of("open").size(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls for up to 10 s of real time until the open child is reaped; afterwards no entry of it
  // may remain, running or Z.
  while (!child_states("open").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(child_states("open"), std::vector<std::string>{});
}

TEST_F(ClientLaunchTest, AnOpenThatCannotStart) {
  Context context = doubles.context();
  // The open tool points to a file that does not exist, so starting it fails with the OS error.
  context.tools.set("open", (doubles.folder() / "missing-open").string());
  ScopedContext without_open(std::move(context));
  auto launched = clients::launch_client_command(ClientKind::Claude, state, false, clients::no_saved_relay_key);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "启动 Claude Desktop 失败：No such file or directory (os error 2)");
}

TEST(ClientLaunchCommandsTest, AnswerThroughTheCommandTable) {
  TempHome home;
  ToolDoubles doubles;
  fs::create_directories(home.path() / "Applications/WorkBuddy.app");
  // Three commands run in one invocation: a launch that succeeds, a restart of a client with no
  // executable, and an unknown client id rejected while parsing arguments.
  const auto run = run_invoke({command("launch_client", {{"clientId", "workbuddy"}}),
                               command("restart_client", {{"clientId", "claude-code"}}),
                               command("launch_client", {{"clientId", "qoder"}})},
                              {.home = home.path(), .args = doubles.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], json::Value({{"ok", nullptr}}));
  EXPECT_EQ(answers[1], json::Value({{"err", "没有找到 Claude Code 的可执行文件，请先在客户端点「一键安装」。"}}));
  EXPECT_TRUE(answers[2]["err"].get<std::string>().starts_with("invalid args `clientId` for command `launch_client`"));
  const auto opens = doubles.calls_of("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["args"], json::Value({"-a", (home.path() / "Applications/WorkBuddy.app").string()}));
  // There is no pgrep call: the workbuddy launch stops nothing, and the claude-code restart ends
  // before any tool runs.
  EXPECT_TRUE(doubles.calls_of("pgrep").empty());
}

// The whole road: the key saved by applying a configuration is what a launched Codex gets.
TEST(ClientLaunchCommandsTest, CodexStartsWithTheKeyOfTheAppliedConfiguration) {
  TempHome home;
  ToolDoubles doubles;
  doubles.script("PlistBuddy", json::Value::array({{{"exec", standin("PlistBuddy").string()}}}));
  doubles.script("launchctl", json::Value::array({{{"exec", standin("launchctl").string()}}}));
  doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  write_bundle(home.path() / "Applications/Codex.app", "com.openai.codex", "26.1");
  const json::Value input = {{"apiKey", "sk-saved-123456"},
                             {"tool", "codex"},
                             {"config", {{"baseUrl", "https://relay.test/v1"}, {"model", "gpt-5"}}}};
  // apply_client_config followed by apply_changes saves the key that the launch then reads.
  const auto run = run_invoke({command("apply_client_config", {{"input", input}}), command("apply_changes"),
                               command("launch_client", {{"clientId", "codex"}})},
                              {.home = home.path(), .args = doubles.invoke_args()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], json::Value({{"ok", nullptr}})) << answers[1].dump();
  const auto opens = doubles.calls_of("open");
  ASSERT_EQ(opens.size(), 1u);
  // The key reaches open's environment and is the last value published with launchctl setenv.
  EXPECT_EQ(opens[0]["env"]["TAVO_API_KEY"], "sk-saved-123456");
  const auto publishes = doubles.calls_of("launchctl");
  ASSERT_FALSE(publishes.empty());
  EXPECT_EQ(publishes.back()["args"], json::Value({"setenv", "TAVO_API_KEY", "sk-saved-123456"}));
}

}  // namespace
}  // namespace tavo::testing
