// Two copies of the program on one HOME: two tavo-invoke runners, each with its own
// receipts, changing the same Codex configuration and session key.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/change_lock.h"
#include "core/core_error.h"
#include "fakes/bundles.h"
#include "fakes/codex_sign_ins.h"
#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"
#include "platform/file_lock.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// The user's own Codex config; after every rollback it must come back byte for byte.
constexpr const char* kUserConfig = "model = \"mine\"\n\n[profiles.work]\nmodel = \"o3\"\n";
// The user's own session key, present before either copy applies.
constexpr const char* kUserKey = "sk-user-own";

// Builds the planning payload for Codex; only the key and relay base differ between copies, and
// the model is fixed at gpt-5.
json::Value codex_input(const std::string& key, const std::string& base) {
  return {{"input", {{"apiKey", key}, {"tool", "codex"}, {"config", {{"baseUrl", base}, {"model", "gpt-5"}}}}}};
}

// The file in which the scripted launchctl keeps the session environment under the shared home.
fs::path environment_file(const fs::path& home) {
  return home / "Library/Application Support/launchctl-standin/environment.json";
}

// Reads the session key back from that file; the file must exist and parse, and a missing entry
// means no key is set.
std::optional<std::string> session_key(const fs::path& home) {
  const auto environment = json::Value::parse(read_text(environment_file(home)));
  if (!environment.contains("TAVO_API_KEY")) return std::nullopt;
  return environment["TAVO_API_KEY"].get<std::string>();
}

// One copy of the program with its own relay.
struct Copy {
  // Each copy has its own InvokeSession on the same home, so each keeps separate receipts while
  // changing the same files.
  Copy(const fs::path& home, std::string key, std::string base)
      : session({.home = home}), key(std::move(key)), base(std::move(base)) {}

  // Applying takes two commands: plan, then apply_changes. A planning answer without "ok" is
  // returned as is, so nothing is applied after a failed plan.
  json::Value apply() {
    const auto planned = session.call(command("apply_client_config", codex_input(key, base)));
    if (!planned.contains("ok")) return planned;
    return session.call(command("apply_changes"));
  }
  // whole selects rollback_all; otherwise only the Codex client is rolled back.
  json::Value roll_back(bool whole) {
    return whole ? session.call(command("rollback_all")) : session.call(command("rollback_client", {{"clientId", "codex"}}));
  }

  InvokeSession session;
  std::string key;
  std::string base;
};

// Enumerators are declared in the starting order, which is also sorted, so next_permutation begins
// from the first permutation.
enum class Step { ApplyA, ApplyB, RollBackA, RollBackB };

// Every order of one copy's apply-then-rollback with the other's.
std::vector<std::array<Step, 4>> interleavings() {
  // Of the 24 permutations of four steps, only those where each copy applies before it rolls back
  // are kept: 24 / 2 / 2 = 6.
  std::vector<std::array<Step, 4>> orders;
  std::array<Step, 4> order{Step::ApplyA, Step::ApplyB, Step::RollBackA, Step::RollBackB};
  // next_permutation stops after the last permutation in sorted order, so starting sorted visits
  // all 24.
  std::sort(order.begin(), order.end());
  do {
    // Index of a step within the current order, used to compare positions.
    const auto at = [&](Step step) { return std::find(order.begin(), order.end(), step) - order.begin(); };
    if (at(Step::ApplyA) < at(Step::RollBackA) && at(Step::ApplyB) < at(Step::RollBackB)) orders.push_back(order);
  } while (std::next_permutation(order.begin(), order.end()));
  return orders;
}

TEST(TwoCopiesTest, InterleavedAppliesAndRollbacksLoseNothingAndLeaveNoRelay) {
  TempHome home;
  write_text(home.path() / ".codex/config.toml", kUserConfig);
  write_text(environment_file(home.path()), json::Value{{"TAVO_API_KEY", kUserKey}}.dump());
  Copy a(home.path(), "sk-copy-a", "https://relay-a.test/v1");
  Copy b(home.path(), "sk-copy-b", "https://relay-b.test/v1");

  // The exact text a rollback returns when the file changed after that copy's apply.
  const std::string refusal = CoreError::changed_since_apply().display();
  const auto orders = interleavings();
  ASSERT_EQ(orders.size(), 6u);
  // Counts refusals over both rounds. In each round, A,B,RollBackA,RollBackB and
  // B,A,RollBackB,RollBackA refuse once each, so the total is 4.
  int refused = 0;
  // Round 0 rolls back everything, and round 1 rolls back only the Codex client, so each order is
  // checked both ways.
  for (int round = 0; round < 2; ++round) {
    for (const auto& order : orders) {
      const bool whole = round == 0;
      // A copy whose rollback found the other's change tries again after the other's.
      std::vector<Copy*> pending;
      for (const Step step : order) {
        // Steps named A act on copy a and the rest on copy b.
        Copy& copy = step == Step::ApplyA || step == Step::RollBackA ? a : b;
        if (step == Step::ApplyA || step == Step::ApplyB) {
          const auto applied = copy.apply();
          // An apply must succeed even on top of the other copy's change.
          ASSERT_TRUE(applied.contains("ok")) << applied;
          continue;
        }
        const auto rolled = copy.roll_back(whole);
        // The only accepted failure is the changed-since-apply refusal, and that copy retries
        // after the order is done.
        if (rolled.contains("err")) {
          ASSERT_EQ(rolled["err"], refusal);
          ++refused;
          pending.push_back(&copy);
        }
      }
      // By now the other copy has rolled back its change, so the retry must answer exactly {"ok":
      // null}.
      for (Copy* copy : pending) {
        const auto retried = copy->roll_back(whole);
        ASSERT_EQ(retried, (json::Value{{"ok", nullptr}})) << copy->key;
      }
      // After every order, both the config and the session key must be the user's again, with
      // nothing left from either relay.
      ASSERT_EQ(read_text(home.path() / ".codex/config.toml"), kUserConfig) << "round " << round;
      ASSERT_EQ(session_key(home.path()), kUserKey) << "round " << round;
    }
  }
  // Applies that cross (A, B, A's rollback) make the earlier copy meet the later's change.
  EXPECT_EQ(refused, 4);
}

TEST(TwoCopiesTest, ARollbackLeavesAChangeMadeSinceByAnotherProgram) {
  TempHome home;
  write_text(home.path() / ".codex/config.toml", kUserConfig);
  write_text(environment_file(home.path()), json::Value{{"TAVO_API_KEY", kUserKey}}.dump());
  Copy copy(home.path(), "sk-copy-a", "https://relay-a.test/v1");
  ASSERT_TRUE(copy.apply().contains("ok"));
  // Another program adds a profile after the apply, so the file no longer matches what the copy
  // wrote.
  const std::string edited = read_text(home.path() / ".codex/config.toml") + "\n[profiles.later]\nmodel = \"o4\"\n";
  write_text(home.path() / ".codex/config.toml", edited);

  // Both kinds of rollback must refuse with the same message and leave the file alone.
  for (const bool whole : {true, false}) {
    EXPECT_EQ(copy.roll_back(whole),
              (json::Value{{"err", "配置文件在写入后又被其他程序修改，为免覆盖这些修改，没有回滚。如需撤下 TAVO "
                                   "配置，请使用「清除配置」：它只移除 TAVO 受管配置，其他设置保持不变。"}}));
    EXPECT_EQ(read_text(home.path() / ".codex/config.toml"), edited);
    // The session key is not rolled back either, so the copy's key stays set.
    EXPECT_EQ(session_key(home.path()), "sk-copy-a");
  }

  // Clearing stays the way out: it takes only our entries away.
  const auto cleared = copy.session.call(command("clear_client_config", {{"clientId", "codex"}}));
  ASSERT_TRUE(cleared.contains("ok")) << cleared;
  const std::string config = read_text(home.path() / ".codex/config.toml");
  // Only the managed route entries go away, while the profile added later survives.
  EXPECT_FALSE(config.contains("tavo_route")) << config;
  EXPECT_TRUE(config.contains("[profiles.later]")) << config;
  // Clearing removes the key outright instead of restoring the user's earlier one.
  EXPECT_EQ(session_key(home.path()), std::nullopt);
}

// Each command that changes client files or the session environment, held while it waits
// for a system tool: meanwhile no other copy can take the lock.
TEST(TwoCopiesTest, EveryChangeHoldsTheLockAcrossProcesses) {
  struct Case {
    const char* label;
    std::vector<json::Value> setup;
    json::Value change;
    const char* held_at;  // the tool the change waits for
  };
  // The two commands that plan and then apply a Codex change; most cases replay both as setup.
  const json::Value applied[] = {command("apply_client_config", codex_input("sk-copy-a", "https://relay-a.test/v1")),
                                 command("apply_changes")};
  const std::vector<json::Value> after_apply(std::begin(applied), std::end(applied));
  const json::Value codex = {{"clientId", "codex"}};
  // activate_codex_account waits on pgrep, which it queries before switching; every other command
  // waits on launchctl.
  const std::vector<Case> cases = {
      {"apply_changes", {applied[0]}, applied[1], "launchctl"},
      {"rollback_all", after_apply, command("rollback_all"), "launchctl"},
      {"rollback_client", after_apply, command("rollback_client", codex), "launchctl"},
      {"clear_client_config", after_apply, command("clear_client_config", codex), "launchctl"},
      {"restore_saved_connection", after_apply, command("restore_saved_connection", codex), "launchctl"},
      {"apply_official_codex_config", after_apply, command("apply_official_codex_config"), "launchctl"},
      {"launch_client", after_apply, command("launch_client", codex), "launchctl"},
      {"activate_codex_account", {command("import_codex_account")}, command("activate_codex_account", {{"accountId", "acc-2"}}),
       "pgrep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    write_text(home.path() / ".codex/config.toml", kUserConfig);
    // Codex signs in as acc-2 so that import_codex_account can store that account during setup.
    write_login(home.path(), login_for("acc-2", "two@example.com"));
    ToolDoubles doubles;
    // The session key in the stand-in's file; Codex never running.
    const std::map<std::string, json::Value> passing = {{"launchctl", {{"exec", standin("launchctl").string()}}},
                                                        {"pgrep", {{"exit", 1}}}};
    // Each tool gets one passing response, enough for the setup commands.
    for (const auto& [tool, response] : passing) doubles.script(tool, json::Value::array({response}));
    // The session runs with the doubles' arguments, so its tool calls go to the scripted tools.
    InvokeSession copy({.home = home.path(), .args = doubles.invoke_args()});
    for (const auto& step : c.setup) ASSERT_TRUE(copy.call(step).contains("ok")) << step;
    // The account to switch to is stored; Codex is signed in with another.
    write_login(home.path(), login_for("acc-1", "one@example.com"));

    // A held call waits until this file exists.
    const fs::path release = home.path() / "release";
    // The held response is the passing one plus wait_for, so once released the call ends the same
    // way.
    json::Value held = passing.at(c.held_at);
    held["wait_for"] = release.string();
    // Setup calls are counted first, so the wait below notices only the change's own call.
    const std::size_t calls_before = doubles.calls_of(c.held_at).size();
    // From now on, the first call is held and the next one passes.
    doubles.script_from_now(c.held_at, json::Value::array({held, passing.at(c.held_at)}));
    // send does not wait for the answer, so the change is still running while the lock is probed.
    copy.send(c.change);
    // Returns once the held tool has been called again, which means the change is parked inside
    // that call.
    ASSERT_GT(doubles.await_calls_of(c.held_at, calls_before + 1).size(), calls_before);

    const fs::path lock = home.state_dir() / core::kClientChangeLockFile;
    // The outer result says whether trying worked at all; the inner value says whether the lock
    // was taken.
    auto other_copy = platform::try_file_lock(lock);
    ASSERT_TRUE(other_copy);
    EXPECT_FALSE(*other_copy) << "the lock is free while the change runs";
    // Creating the file releases the held call and lets the change finish.
    write_text(release, "");
    const auto answer = copy.answer();
    EXPECT_TRUE(answer.contains("ok")) << answer;
    // Once the answer is in, the lock must be free for another copy to take.
    other_copy = platform::try_file_lock(lock);
    ASSERT_TRUE(other_copy);
    EXPECT_TRUE(*other_copy) << "the lock is still held after the change";
  }
}

}  // namespace
}  // namespace tavo::testing
