/*
 * Checks the shell's built-in commands. The fixture writes a small executable script and builds an
 * updater with an empty key and a restart service whose quit callback only counts calls. call
 * sends one command through ShellBuiltins::handle and blocks on a promise that respond fulfils, so
 * it only suits built-ins that answer. Tests cover which names exist, how update failures are
 * reported, and a restart that quits without answering or fails when its target is missing.
 */
#include "shell/builtins.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/event_loop.h"
#include "fakes/temp_home.h"

namespace tavo::shell {
namespace {

// The built-ins with an updater that has no key (so it never reaches the network) and a
// restart service whose "quit" is recorded.
class ShellBuiltinsTest : public ::testing::Test {
 protected:
  ShellBuiltinsTest() : runtime_(loop_, 2, 1) {
    testing::write_text(executable_, "#!/bin/sh\n");
    // 0755 makes the script executable, so the first restart can start it.
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
  }
  ~ShellBuiltinsTest() override { runtime_.shutdown(); }

  // Calls a built-in and waits for its answer.
  commands::Answer call(const std::string& name, json::Value args = json::Value::object()) {
    std::promise<commands::Answer> answered;
    commands::IncomingCall incoming;
    incoming.name = name;
    incoming.args = std::move(args);
    // A missing key is reported in the dispatcher's wording, and any value that is present is
    // refused, since these tests pass no channels.
    incoming.channels = [name](std::string_view key, const json::Value* argument) -> Result<commands::ChannelPtr> {
      if (argument == nullptr) return fail("command " + name + " missing required key " + std::string(key));
      return fail("no channels here");
    };
    incoming.respond = [&answered](commands::Answer answer) { answered.set_value(std::move(answer)); };
    builtins_.handle(std::move(incoming));
    // Blocks until respond runs; a call that never answers would hang here, which is why the
    // restart test calls handle directly.
    return answered.get_future().get();
  }

  testing::TempDir dir_;
  std::filesystem::path executable_ = dir_.path() / "tavo-connect";
  commands::EventLoop loop_;
  commands::Runtime runtime_;
  // The key is empty, so a check fails on the key, as the second test expects.
  Updater updater_{{"https://127.0.0.1:9/updates/latest.json", ""}, "0.1.197", executable_};
  int quits_ = 0;
  RestartService restart_{executable_, {}, [this] { ++quits_; }};
  ShellBuiltins builtins_{"0.1.197", updater_, restart_, runtime_};
};

TEST_F(ShellBuiltinsTest, OnlyFourBuiltInsExist) {
  EXPECT_EQ(*call("plugin:app|version"), json::Ordered("0.1.197"));
  for (const char* refused : {"plugin:process|exit", "plugin:updater|install", "plugin:updater|download",
                              "plugin:window|close", "plugin:app|Version", "plugin:"}) {
    EXPECT_EQ(call(refused).error(), std::string("Command ") + refused + " not found");
  }
  // addresses_shell matches the "plugin:" prefix case-sensitively, and it is true even for names
  // no built-in handles.
  EXPECT_TRUE(ShellBuiltins::addresses_shell("plugin:process|exit"));
  EXPECT_FALSE(ShellBuiltins::addresses_shell("detect_clients"));
  EXPECT_FALSE(ShellBuiltins::addresses_shell("Plugin:app|version"));
}

TEST_F(ShellBuiltinsTest, UpdateCallsAnswerTheServicesFailures) {
  EXPECT_EQ(call("plugin:updater|check").error(), "the update public key is not a valid minisign public key");
  EXPECT_EQ(call("plugin:updater|download_and_install").error(),
            "invalid args `onEvent` for command `plugin:updater|download_and_install`: command "
            "plugin:updater|download_and_install missing required key onEvent");
}

TEST_F(ShellBuiltinsTest, RestartEndsTheLoopWithoutAnAnswerOrFailsWhenItCannotStart) {
  bool answered = false;
  commands::IncomingCall restart;
  restart.name = "plugin:process|restart";
  restart.respond = [&answered](commands::Answer) { answered = true; };
  builtins_.handle(std::move(restart));
  // A restart that starts quits through the callback and leaves the call unanswered.
  EXPECT_FALSE(answered);
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(restart_.requested());

  // Points at a path that does not exist: the restart is answered with the OS error, quit is not
  // called, so quits_ stays 1.
  RestartService missing(dir_.path() / "gone", {}, [this] { ++quits_; });
  ShellBuiltins builtins("0.1.197", updater_, missing, runtime_);
  std::optional<commands::Answer> answer;
  commands::IncomingCall failing;
  failing.name = "plugin:process|restart";
  failing.respond = [&answer](commands::Answer given) { answer = std::move(given); };
  builtins.handle(std::move(failing));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(), "cannot restart " + (dir_.path() / "gone").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(missing.requested());
}

}  // namespace
}  // namespace tavo::shell
