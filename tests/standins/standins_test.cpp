#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "platform/process.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int exit;
  std::string out;
};

Ran run_standin(const std::string& name, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = standin(name).string();
  spec.args = std::move(args);
  auto output = platform::run(spec);
  EXPECT_TRUE(output) << output.error();
  return {output->status.code.value_or(-1), output->stdout_bytes};
}

TEST(PlistStandinsTest, PrintTopLevelKeysOfAnXmlPlist) {
  TempDir dir;
  const fs::path app = dir.path() / "Codex.app";
  // The version is given with the entity already escaped, and both readers must print it with
  // `&amp;` decoded to `&`.
  write_bundle(app, "com.openai.codex", "26.1 &amp; beta");
  // Odd.plist puts a comment and a nested dict with its own CFBundleIdentifier before the
  // top-level keys. Only a reader that stays at the top level returns the later value. That
  // value's character and entity references must come back decoded as "A<b>".
  write_text(dir.path() / "Odd.plist", R"(<plist><dict><!-- note --><key>Nested</key><dict><key>CFBundleIdentifier</key><string>inner</string></dict>
<key>Flag</key><true/><key>Count</key><integer>42</integer><key>CFBundleIdentifier</key><string>&#x41;&lt;b&gt;</string></dict></plist>)");
  const fs::path plist = app / "Contents/Info.plist";

  struct Case {
    std::string tool;
    std::vector<std::string> args;
    Ran expected;
  };
  // Missing keys, missing files and an option other than -c all exit 1 with nothing on stdout.
  // `defaults read` takes the plist path without its .plist extension.
  const Case cases[] = {
      {"PlistBuddy", {"-c", "Print :CFBundleIdentifier", plist.string()}, {0, "com.openai.codex\n"}},
      {"PlistBuddy", {"-c", "Print :CFBundleShortVersionString", plist.string()}, {0, "26.1 & beta\n"}},
      {"PlistBuddy", {"-c", "Print :Missing", plist.string()}, {1, ""}},
      {"PlistBuddy", {"-c", "Print :CFBundleIdentifier", (dir.path() / "none.plist").string()}, {1, ""}},
      {"PlistBuddy", {"-c", "Print :CFBundleIdentifier", (dir.path() / "Odd.plist").string()}, {0, "A<b>\n"}},
      {"PlistBuddy", {"-c", "Print :Flag", (dir.path() / "Odd.plist").string()}, {0, "true\n"}},
      {"PlistBuddy", {"-x", "Print :Flag"}, {1, ""}},
      {"defaults", {"read", (app / "Contents/Info").string(), "CFBundleShortVersionString"}, {0, "26.1 & beta\n"}},
      {"defaults", {"read", (dir.path() / "Odd").string(), "Count"}, {0, "42\n"}},
      {"defaults", {"read", (dir.path() / "Odd").string(), "Missing"}, {1, ""}},
  };
  for (const auto& [tool, args, expected] : cases) {
    // Labels failures with the tool and its last argument.
    SCOPED_TRACE(tool + " " + args.back());
    const auto ran = run_standin(tool, args);
    EXPECT_EQ(ran.exit, expected.exit);
    EXPECT_EQ(ran.out, expected.out);
  }
}

TEST(LaunchctlStandinTest, KeepsASessionEnvironmentInTheAppDataFolder) {
  TempHome home;
  EXPECT_EQ(run_standin("launchctl", {"getenv", "TAVO_API_KEY"}).out, "");
  EXPECT_EQ(run_standin("launchctl", {"setenv", "TAVO_API_KEY", "sk with blanks"}).exit, 0);
  EXPECT_EQ(run_standin("launchctl", {"getenv", "TAVO_API_KEY"}).out, "sk with blanks\n");
  EXPECT_EQ(file_mode(home.app_data() / "launchctl-standin/environment.json"), 0600u);
  EXPECT_EQ(run_standin("launchctl", {"unsetenv", "TAVO_API_KEY"}).exit, 0);
  EXPECT_EQ(run_standin("launchctl", {"unsetenv", "TAVO_API_KEY"}).exit, 0);
  EXPECT_EQ(run_standin("launchctl", {"getenv", "TAVO_API_KEY"}).out, "");
  EXPECT_EQ(run_standin("launchctl", {"setenv", "TAVO_API_KEY"}).exit, 1);
}

}  // namespace
}  // namespace tavo::testing
