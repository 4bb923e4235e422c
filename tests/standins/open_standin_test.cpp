#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The `open` stand-in with HOME in a temporary folder and a recording xdg-open (and
// x-terminal-emulator) first on PATH, so it never reaches the desktop.
class OpenStandinTest : public ::testing::Test {
 protected:
  // Writes both fakes before any test body runs. owner_all makes them executable, and the single
  // quotes around the record path keep a path with spaces from splitting the redirect target.
  OpenStandinTest() {
    for (const std::string tool : {"xdg-open", "x-terminal-emulator"}) {
      write_text(bin() / tool, "#!/bin/sh\necho " + tool + " \"$@\" >> '" + record().string() + "'\nexit ${OPEN_EXIT:-0}\n");
      fs::permissions(bin() / tool, fs::perms::owner_all);
    }
  }

  // Extra `env` pairs are appended after HOME and PATH. If the process cannot be run, the test is
  // marked failed without aborting, and a default Output is returned so the caller's own checks
  // also fail.
  platform::Output open(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    platform::ProcessSpec spec{standin("open").string(), std::move(args)};
    spec.env = {{"HOME", home.path().string()},
                {"PATH", bin().string() + ":" + platform::env_var("PATH").value_or("/usr/bin:/bin")}};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    auto output = platform::run(spec);
    EXPECT_TRUE(output) << output.error();
    return output.value_or(platform::Output{});
  }

  // What the started programs recorded, once `lines` lines are there.
  std::string recorded(std::size_t lines) const {
    // Polls every 5ms for up to 10s and returns whatever text is there at the deadline, so a
    // missing line shows up as a mismatch in the caller's EXPECT instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = read_text(record());
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(5ms);
    }
    return text;
  }

  fs::path bin() const { return tools.path() / "bin"; }
  fs::path record() const { return tools.path() / "record.txt"; }

  TempDir home;
  TempDir tools;
};

// A bare name and a full bundle path that does not exist must both exit 1, with the argument
// quoted exactly as given.
TEST_F(OpenStandinTest, AMissingApplicationStartsNothingAndFailsAsTheRealTool) {
  for (const std::string& application : {std::string("WorkBuddy"), (home.path() / "Applications/Nope.app").string()}) {
    const auto output = open({"-a", application});
    EXPECT_EQ(output.status.code, 1);
    EXPECT_EQ(output.stderr_bytes, "Unable to find application named '" + application + "'\n");
  }
  // A bundle without its executable is found but cannot be opened.
  write_bundle(home.path() / "Applications/Empty.app", "com.example.empty", "1.0");
  const auto empty = open({"-a", "Empty"});
  EXPECT_EQ(empty.status.code, 1);
  EXPECT_NE(empty.stderr_bytes.find("executable is missing"), std::string::npos);
  // With no record file, neither fake desktop tool was started.
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(OpenStandinTest, AnApplicationFoundByNameOrPathRunsItsExecutable) {
  const fs::path app = home.path() / "Applications/Work Buddy.app";
  write_bundle(app, "com.example.work", "1.0");  // names the executable "App"
  write_text(app / "Contents/MacOS/App", "#!/bin/sh\necho started \"$@\" >> '" + record().string() + "'\n");
  fs::permissions(app / "Contents/MacOS/App", fs::perms::owner_all);

  // The started programs run detached: wait for the first before starting the second.
  EXPECT_EQ(open({"-a", "Work Buddy"}).status.code, 0);
  // Opening with no extra arguments passes none to the executable, so it records just "started".
  EXPECT_EQ(recorded(1), "started\n");
  // A path to the bundle works like its name, and the trailing file argument is forwarded to the
  // executable.
  EXPECT_EQ(open({"-a", app.string(), "/tmp/a file"}).status.code, 0);
  EXPECT_EQ(recorded(2), "started\nstarted /tmp/a file\n");
}

TEST_F(OpenStandinTest, FoldersAddressesAndTheTerminalGoToTheDesktopTools) {
  EXPECT_EQ(open({home.path().string()}).status.code, 0);
  EXPECT_EQ(open({"https://example.invalid/"}, {{"OPEN_EXIT", "4"}}).status.code, 4);
  EXPECT_EQ(recorded(2), "xdg-open " + home.path().string() + "\nxdg-open https://example.invalid/\n");

  // `-a Terminal` followed by a program must become `x-terminal-emulator -e <program>` instead of
  // a bundle lookup.
  EXPECT_EQ(open({"-a", "Terminal", "/usr/local/bin/claude"}).status.code, 0);
  EXPECT_NE(recorded(3).find("x-terminal-emulator -e /usr/local/bin/claude\n"), std::string::npos);
}

}  // namespace
}  // namespace tavo::testing
