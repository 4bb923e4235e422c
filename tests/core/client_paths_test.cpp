/*
 * Checks where each client kind's config file, backup folder and install locations are found. The
 * user folder comes from USERPROFILE before HOME. Install candidates outside the user folder are
 * rooted at the context's system_root, which ScopedContext installs for the test. Without a user
 * folder, paths and adapter fail with one shared error, while install candidates keep only their
 * system-root entries. Codex candidates must be bundles whose Info.plist a scripted PlistBuddy
 * probe confirms, and Claude candidates must be existing folders.
 */
#include "core/client_paths.h"

#include <gtest/gtest.h>

#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

TEST(ClientPathsTest, EveryKindsPathsUseUserProfileFirst) {
  TempHome home;
  TempDir profile;
  // USERPROFILE points at a folder apart from the TempHome, so every expected path under
  // profile.path() shows that USERPROFILE is read before HOME.
  ScopedEnv user_profile("USERPROFILE", profile.path().string());
  ToolDoubles doubles;
  auto context = doubles.context();
  // System install locations resolve under this root, so their expected paths start with
  // home.path() / "system".
  context.system_root = home.path() / "system";
  ScopedContext scoped(std::move(context));

  const fs::path app_data = profile.path() / "Library/Application Support";
  const fs::path backups = app_data / "TAVO Rizezod" / "Backups";
  struct Case {
    ClientKind kind;
    fs::path config, backup;
  };
  const Case cases[] = {
      {ClientKind::Codex, profile.path() / ".codex/config.toml", backups / "codex"},
      {ClientKind::WorkBuddy, profile.path() / ".workbuddy/models.json", backups / "workbuddy"},
      {ClientKind::Claude, app_data / "Claude-3p/configLibrary", backups / "claude"},
      {ClientKind::ClaudeCode, profile.path() / ".claude/settings.json", backups / "claude"},
  };
  for (const auto& [kind, config, backup] : cases) {
    auto paths = tavo::paths(kind);
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_EQ(paths->config_path, config);
    EXPECT_EQ(paths->backup_dir, backup);
    // adapter(kind) uses the same user-folder lookup as paths and must report the kind it was
    // built for.
    auto made = adapter(kind);
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->kind(), kind);
  }
  // The WorkBuddy list puts the system Applications bundle before the user's own, and the
  // ClaudeCode list puts the user's .local/bin before the two system bin folders.
  EXPECT_EQ(client_install_candidates(ClientKind::WorkBuddy),
            (std::vector<fs::path>{home.path() / "system/Applications/WorkBuddy.app",
                                   profile.path() / "Applications/WorkBuddy.app"}));
  EXPECT_EQ(client_install_candidates(ClientKind::ClaudeCode),
            (std::vector<fs::path>{profile.path() / ".local/bin/claude", home.path() / "system/opt/homebrew/bin/claude",
                                   home.path() / "system/usr/local/bin/claude"}));

  // With both variables unset, the path and adapter lookups fail with the missing-user-folder
  // error, and WorkBuddy keeps only its system-root candidate.
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(tavo::paths(ClientKind::Codex).error(), "没有找到当前用户目录。");
  EXPECT_EQ(adapter(ClientKind::WorkBuddy).error(), "没有找到当前用户目录。");
  EXPECT_EQ(client_install_candidates(ClientKind::WorkBuddy),
            std::vector<fs::path>{home.path() / "system/Applications/WorkBuddy.app"});
  // An empty HOME counts as no user folder, so the ClaudeCode list loses its .local/bin entry and
  // keeps the two system ones.
  ScopedEnv empty_home("HOME", "");
  EXPECT_EQ(client_install_candidates(ClientKind::ClaudeCode),
            (std::vector<fs::path>{home.path() / "system/opt/homebrew/bin/claude", home.path() / "system/usr/local/bin/claude"}));
}

TEST(ClientPathsTest, CodexCandidatesAreVerifiedBundlesAndClaudeOnlyExistingOnes) {
  TempHome home;
  ToolDoubles doubles;
  auto context = doubles.context();
  context.system_root = home.path() / "system";
  ScopedContext scoped(std::move(context));
  // Every candidate has an Info.plist; only the second probe (/Applications/ChatGPT.app)
  // reports the Codex identifier, whatever the files say.
  for (const auto& app : {home.path() / "Applications/ChatGPT.app", home.path() / "system/Applications/ChatGPT.app",
                          home.path() / "Applications/Codex.app", home.path() / "system/Applications/Codex.app"}) {
    write_bundle(app, "com.openai.codex", "1.0");
  }
  // The first three probes consume these answers in order. A different identifier is refused. The
  // right identifier padded with spaces and a newline is accepted, so the output is trimmed before
  // comparing. A non-zero exit is refused even though its stdout matches.
  doubles.script("PlistBuddy", json::Value::array({{{"stdout", "com.openai.codex.beta\n"}},
                                                   {{"stdout", " com.openai.codex \n"}},
                                                   {{"exit", 1}, {"stdout", "com.openai.codex"}}}));
  EXPECT_EQ(client_install_candidates(ClientKind::Codex),
            std::vector<fs::path>{home.path() / "system/Applications/ChatGPT.app"});
  const auto probes = doubles.calls_of("PlistBuddy");
  // There is one probe per candidate, and each asks PlistBuddy to print CFBundleIdentifier from
  // Contents/Info.plist inside the bundle.
  ASSERT_EQ(probes.size(), 4u);
  EXPECT_EQ(probes[0]["args"], json::Value({"-c", "Print :CFBundleIdentifier",
                                            (home.path() / "Applications/ChatGPT.app/Contents/Info.plist").string()}));

  // Once the system tree is gone, only the two user-folder bundles still have an Info.plist. The
  // probe count therefore grows from 4 to 6, and no bundle is accepted this time.
  fs::remove_all(home.path() / "system");
  EXPECT_EQ(client_install_candidates(ClientKind::Codex), std::vector<fs::path>{});
  EXPECT_EQ(doubles.calls_of("PlistBuddy").size(), 6u) << "a candidate without Info.plist starts no tool";

  // Claude needs only an existing folder, with no Info.plist and no probe.
  fs::create_directories(home.path() / "Applications/Claude.app");
  EXPECT_EQ(client_install_candidates(ClientKind::Claude), std::vector<fs::path>{home.path() / "Applications/Claude.app"});
}

TEST(ClientPathsTest, AnInstallationIsAFolder) {
  TempDir dir;
  write_text(dir.path() / "claude", "");
  Detection detection{ClientKind::ClaudeCode, dir.path() / "settings.json", dir.path() / "claude", true};
  // A plain file at executable_path is not an installation, so nothing is resolved.
  EXPECT_EQ(resolve_client_installation(ClientKind::ClaudeCode, detection), std::nullopt);
  detection.executable_path = dir.path();
  // Once executable_path is a folder, that folder is returned, even though the kind passed differs
  // from the detection's kind.
  EXPECT_EQ(resolve_client_installation(ClientKind::WorkBuddy, detection), dir.path());
}

}  // namespace
}  // namespace tavo::testing
