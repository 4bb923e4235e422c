#include "clients/codex_update.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using clients::codex_update::version_key;

TEST(VersionKeyTest, ParsesAndOrdersDottedVersions) {
  using Key = std::vector<std::uint64_t>;
  EXPECT_EQ(version_key("1.2.3"), (Key{1, 2, 3}));
  // Each part's leading digits are read (a leading "+" is accepted), and a part without a valid
  // number becomes 0, so "+7..x" gives {7, 0, 0}.
  EXPECT_EQ(version_key("+7..x"), (Key{7, 0, 0}));
  EXPECT_EQ(version_key("2.0-beta"), (Key{2, 0}));
  // A part that overflows 64 bits, a negative part and a part with a leading space each become 0.
  EXPECT_EQ(version_key("18446744073709551615.18446744073709551616.-1. 1"), (Key{18446744073709551615u, 0, 0, 0}));
  EXPECT_EQ(version_key(""), (Key{0}));
  // Keys compare as vectors, so a shorter key that is a prefix of a longer one sorts first.
  EXPECT_LT(version_key("1.2"), version_key("1.2.0"));
  EXPECT_LT(version_key("1.9"), version_key("1.10"));
  EXPECT_EQ(version_key("2.0-beta"), version_key("2.0"));
}

TEST(CodexBundleTest, InstalledVersionComesFromTheFirstCodexBundleWithAVersion) {
  TempHome home;
  TempDir system;
  ToolDoubles doubles;
  auto context = doubles.context();
  context.system_root = system.path();
  ScopedContext scoped(std::move(context));
  for (const std::string tool : {"PlistBuddy", "defaults"}) {
    doubles.script(tool, json::Value::array({{{"exec", standin(tool).string()}}}));
  }
  EXPECT_EQ(clients::codex_update::installed_version(), std::nullopt);

  // Candidates are tried in order: the first has a foreign identifier and the second a blank
  // version, so the home Codex.app gives the version.
  write_bundle(home.path() / "Applications/ChatGPT.app", "com.example.other", "9.9");
  write_bundle(system.path() / "Applications/ChatGPT.app", "com.openai.codex", " ");
  write_bundle(home.path() / "Applications/Codex.app", "com.openai.codex", "26.1.2");
  EXPECT_EQ(clients::codex_update::installed_version(), "26.1.2");
  EXPECT_TRUE(clients::codex_update::is_macos_codex_bundle(home.path() / "Applications/Codex.app"));
  EXPECT_FALSE(clients::codex_update::is_macos_codex_bundle(home.path() / "Applications/ChatGPT.app"));
  EXPECT_EQ(clients::codex_update::macos_bundle_version(home.path() / "Applications/ChatGPT.app"), "9.9");
  EXPECT_EQ(clients::codex_update::macos_bundle_version(system.path() / "Applications/ChatGPT.app"), std::nullopt);

  // The Codex candidates use HOME alone.
  TempDir profile;
  // Setting USERPROFILE must not move the first candidate away from HOME.
  ScopedEnv user_profile("USERPROFILE", profile.path().string());
  EXPECT_EQ(clients::codex_update::bundle_candidates().front(), home.path() / "Applications/ChatGPT.app");
}

}  // namespace
}  // namespace tavo::testing
