#include <gtest/gtest.h>

#include <future>

#include "clients/claude_desktop_update.h"
#include "clients/codex_update.h"
#include "fakes/bundles.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Recording doubles that hand every call on to the stand-ins, so images are really
// attached, copied and verified under the temporary HOME; a test scripts a failure by
// replacing a tool's responses.
class DiskImageInstallTest : public ::testing::Test {
 protected:
  // scoped_ is declared after doubles_, so the doubles already exist when their context is taken.
  DiskImageInstallTest() : scoped_(doubles_.context()) {
    for (const std::string tool : {"hdiutil", "ditto", "codesign", "PlistBuddy"}) pass_through(tool);
  }

  void pass_through(const std::string& tool) {
    // Responses set from now on replace earlier ones for this tool, which is how a test restores
    // pass-through after a failure case.
    doubles_.script_from_now(tool, json::Value::array({{{"exec", standin(tool).string()}}}));
  }
  // One pass-through response, used to build sequences such as "attach works, detach fails".
  json::Value passing(const std::string& tool) const { return {{"exec", standin(tool).string()}}; }

  // A disk image whose root holds these bundles (name, identifier, version), signed
  // unless `sign` is false.
  fs::path image(const std::vector<std::array<std::string, 3>>& bundles, bool sign = true) {
    // The counter gives each image its own root and file, so images made in a loop do not
    // overwrite one another.
    const fs::path root = work_.path() / ("root" + std::to_string(images_));
    for (const auto& [name, identifier, version] : bundles) {
      write_bundle(root / (name + ".app"), identifier, version);
      if (sign) sign_bundle(root / (name + ".app"));
    }
    const fs::path path = work_.path() / ("image" + std::to_string(images_++) + ".dmg");
    write_disk_image(path, root);
    return path;
  }

  fs::path applications() const { return home_.path() / "Applications"; }
  // Returns the whole Info.plist text; tests look for the version's <string> element in it.
  std::string version_of(const fs::path& app) const { return read_text(app / "Contents/Info.plist"); }
  bool mount_folders_left() const {
    for (const auto& entry : fs::directory_iterator(home_.path() / "tmp")) {
      // Mount points are recognised by "-mount-" in their names under the temporary directory.
      if (entry.path().filename().string().find("-mount-") != std::string::npos) return true;
    }
    return false;
  }

  TempHome home_;
  TempDir work_;
  ToolDoubles doubles_;
  ScopedContext scoped_;
  // Mount folders go under the temporary HOME (made before it is named here).
  ScopedEnv temporary_{"TMPDIR", (fs::create_directories(home_.path() / "tmp"), home_.path() / "tmp").string()};
  int images_ = 0;
  std::vector<std::pair<std::string, std::string>> reports_;
  clients::codex_update::ProgressReporter reporter_ = [this](std::string_view stage, std::string_view detail) {
    reports_.emplace_back(stage, detail);
  };
};

TEST_F(DiskImageInstallTest, CodexReplacesTheInstalledBundleAndClearsLeftovers) {
  // Leftover staging and previous copies from an earlier attempt must be cleared by a successful
  // install.
  write_bundle(applications() / "ChatGPT.app", "com.openai.codex", "1.0");
  write_bundle(applications() / ".ChatGPT.app.tavo-staging", "com.openai.codex", "0.8");
  write_bundle(applications() / ".ChatGPT.app.tavo-previous", "com.openai.codex", "0.9");
  const fs::path dmg = image({{"ChatGPT", "com.openai.codex", "2.0"}});

  auto installed = clients::codex_update::install_macos_dmg(dmg, "ChatGPT", reporter_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, applications() / "ChatGPT.app");
  EXPECT_NE(version_of(*installed).find("<string>2.0</string>"), std::string::npos);
  EXPECT_FALSE(fs::exists(applications() / ".ChatGPT.app.tavo-staging"));
  EXPECT_FALSE(fs::exists(applications() / ".ChatGPT.app.tavo-previous"));
  EXPECT_FALSE(mount_folders_left());
  // A successful install sends exactly one progress report.
  EXPECT_EQ(reports_, (std::vector<std::pair<std::string, std::string>>{{"installing", "正在打开 Codex 安装包…"}}));

  const auto hdiutil = doubles_.calls_of("hdiutil");
  ASSERT_EQ(hdiutil.size(), 2u);
  const auto attach = hdiutil[0]["args"];
  EXPECT_EQ(attach[0], "attach");
  // Argument 4 of attach is the mount point, made under TMPDIR with the tavo-codex-mount- prefix,
  // and argument 5 is the image; detach must name the same mount point.
  EXPECT_EQ(attach[4].get<std::string>().find((home_.path() / "tmp/tavo-codex-mount-").string()), 0u);
  EXPECT_EQ(attach[5], dmg.string());
  EXPECT_EQ(hdiutil[1]["args"], json::Value::array({"detach", attach[4]}));
  EXPECT_EQ(doubles_.calls_of("ditto")[0]["args"][2], "--acl");
  // The signature is verified on the staging copy, before the swap.
  EXPECT_EQ(doubles_.calls_of("codesign")[0]["args"],
            json::Value::array({"--verify", "--deep", "--strict", (applications() / ".ChatGPT.app.tavo-staging").string()}));
}

TEST_F(DiskImageInstallTest, CodexFailuresKeepTheInstalledBundle) {
  struct Case {
    const char* name;
    bool signed_image;
    const char* app_name;
    std::vector<std::pair<std::string, json::Value>> scripts;
    const char* error;
  };
  // When the copy fails and the detach fails as well, the copy error is the one reported.
  const Case cases[] = {
      {"bundle not in the image", true, "Codex", {}, "Codex 安装包中没有找到 Codex.app"},
      {"signature refused", false, "ChatGPT", {}, "Codex 应用签名校验失败，已拒绝安装"},
      {"attach fails", true, "ChatGPT", {{"hdiutil", json::Value::array({{{"exit", 1}}})}},
       "挂载 Codex 安装包失败，请检查磁盘工具权限"},
      {"copy fails, then detach too", true, "ChatGPT",
       {{"ditto", json::Value::array({{{"exit", 1}}})},
        {"hdiutil", json::Value::array({passing("hdiutil"), {{"exit", 1}}})}},
       "复制 Codex.app 失败，请检查用户 Applications 目录权限"},
  };
  write_bundle(applications() / "ChatGPT.app", "com.openai.codex", "1.0");
  const std::string before = version_of(applications() / "ChatGPT.app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [tool, responses] : c.scripts) doubles_.script_from_now(tool, responses);
    const fs::path dmg = image({{"ChatGPT", "com.openai.codex", "2.0"}}, c.signed_image);
    auto installed = clients::codex_update::install_macos_dmg(dmg, c.app_name, reporter_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    // After each failure the installed bundle is unchanged and no previous copy or mount folder is
    // left.
    EXPECT_EQ(version_of(applications() / "ChatGPT.app"), before);
    EXPECT_FALSE(fs::exists(applications() / ".ChatGPT.app.tavo-previous"));
    EXPECT_FALSE(mount_folders_left());
    for (const std::string tool : {"hdiutil", "ditto"}) pass_through(tool);
    // Each case starts without a staging copy from the case before it.
    fs::remove_all(applications() / ".ChatGPT.app.tavo-staging");
  }
}

// The exit stops an install while one of its tools runs: the tool's group is killed, the
// half-made copy and the mounted image go, and the installed bundle stays as it was.
TEST_F(DiskImageInstallTest, AnExitMidInstallLeavesThePreviousBundleAndNothingElse) {
  write_bundle(applications() / "ChatGPT.app", "com.openai.codex", "1.0");
  const std::string before = version_of(applications() / "ChatGPT.app");
  const fs::path never = work_.path() / "never-released";
  for (const std::string tool : {"hdiutil", "ditto", "codesign"}) {
    SCOPED_TRACE(tool);
    // A fresh context per tool gives each round a stopping signal that has not yet been raised.
    ScopedContext fresh_signal(doubles_.context());
    const std::size_t calls_before = doubles_.calls_of(tool).size();
    // The first call blocks on a file that is never created, so the stop arrives while that tool
    // is running.
    doubles_.script_from_now(tool, json::Value::array({{{"wait_for", never.string()}}, passing(tool)}));
    const fs::path dmg = image({{"ChatGPT", "com.openai.codex", "2.0"}});
    auto installing = std::async(std::launch::async,
                                 [&] { return clients::codex_update::install_macos_dmg(dmg, "ChatGPT", reporter_); });
    (void)doubles_.await_calls_of(tool, calls_before + 1);
    // Once attach has finished, a half-written staging copy stands in for an interrupted copy, so
    // its removal is also checked.
    if (tool != "hdiutil") write_bundle(applications() / ".ChatGPT.app.tavo-staging", "com.openai.codex", "half");

    context().stopping().raise();
    ASSERT_EQ(installing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(installing.get().error(), platform::kStoppedText);
    EXPECT_EQ(version_of(applications() / "ChatGPT.app"), before);
    EXPECT_FALSE(fs::exists(applications() / ".ChatGPT.app.tavo-staging"));
    EXPECT_FALSE(fs::exists(applications() / ".ChatGPT.app.tavo-previous"));
    EXPECT_FALSE(mount_folders_left());
    pass_through(tool);
  }
}

TEST_F(DiskImageInstallTest, CodexReportsADetachThatFailsAfterTheInstall) {
  // Attach passes and the detach after the swap fails: the install reports an error even though
  // the new bundle is in place.
  doubles_.script_from_now("hdiutil", json::Value::array({passing("hdiutil"), {{"exit", 1}}}));
  auto installed =
      clients::codex_update::install_macos_dmg(image({{"Codex", "com.openai.codex", "2.0"}}), "Codex", reporter_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Codex 已复制，但临时安装包未能卸载，请稍后重试");
  EXPECT_TRUE(fs::exists(applications() / "Codex.app/Contents/Info.plist"));
}

TEST_F(DiskImageInstallTest, WithoutHomeNothingIsCreated) {
  // With HOME unset, both installers stop before any tool call and before creating Applications.
  ScopedEnv no_home("HOME", std::nullopt);
  const fs::path dmg = image({{"Claude", "com.anthropic.claudefordesktop", "1.0"}});
  EXPECT_EQ(clients::codex_update::install_macos_dmg(dmg, "ChatGPT", reporter_).error(),
            "找不到当前用户目录，无法安装 Codex");
  EXPECT_EQ(clients::claude_desktop_update::install_macos(dmg).error(), "找不到当前用户目录，无法安装 Claude Desktop");
  EXPECT_TRUE(doubles_.calls().empty());
  EXPECT_FALSE(fs::exists(applications()));
}

// Claude Desktop ignores a failed detach; its detach passes "-force" as the second argument.
TEST_F(DiskImageInstallTest, ClaudeDesktopIgnoresAFailedForcedDetach) {
  write_bundle(applications() / "Claude.app", "com.anthropic.claudefordesktop", "0.9");
  doubles_.script_from_now("hdiutil", json::Value::array({passing("hdiutil"), {{"exit", 1}}}));
  auto installed =
      clients::claude_desktop_update::install_macos(image({{"Claude", "com.anthropic.claudefordesktop", "1.0"}}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_NE(version_of(*installed).find("<string>1.0</string>"), std::string::npos);
  EXPECT_FALSE(fs::exists(applications() / ".Claude.app.tavo-previous"));
  EXPECT_FALSE(mount_folders_left());
  EXPECT_EQ(doubles_.calls_of("hdiutil")[1]["args"][1], "-force");
  // The image's bundle and the staging copy are both checked, signature and identifier.
  const auto codesign = doubles_.calls_of("codesign");
  // Two codesign calls and two PlistBuddy reads: the image's bundle and the staging copy are each
  // checked for signature and identifier.
  ASSERT_EQ(codesign.size(), 2u);
  EXPECT_EQ(codesign[0]["args"][3], "--verbose=1");
  EXPECT_EQ(doubles_.calls_of("PlistBuddy").size(), 2u);
}

TEST_F(DiskImageInstallTest, ClaudeDesktopRefusesForeignOrUnsignedBundlesBeforeTouchingApplications) {
  // A foreign bundle identifier is refused before anything is copied, so Applications stays empty
  // and ditto is never called.
  auto installed = clients::claude_desktop_update::install_macos(image({{"Claude", "com.example.claude", "1.0"}}));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "安装包里的应用不是 Anthropic 官方的 Claude（bundle id：com.example.claude），已拒绝安装");
  EXPECT_TRUE(fs::is_empty(applications()));
  EXPECT_TRUE(doubles_.calls_of("ditto").empty());

  // The codesign stderr is trimmed and cut to 300 characters in the error: 500 x's between
  // whitespace become 300 x's.
  doubles_.script_from_now("codesign", json::Value::array({{{"exit", 1}, {"stderr", "\n " + std::string(500, 'x') + " \n"}}}));
  installed =
      clients::claude_desktop_update::install_macos(image({{"Claude", "com.anthropic.claudefordesktop", "1.0"}}));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Claude.app 签名校验未通过，已拒绝安装：" + std::string(300, 'x'));
  EXPECT_TRUE(fs::is_empty(applications()));
  EXPECT_FALSE(mount_folders_left());

  pass_through("codesign");
  installed =
      clients::claude_desktop_update::install_macos(image({{"Codex", "com.anthropic.claudefordesktop", "1.0"}}));
  EXPECT_EQ(installed.error(), "安装包里没有找到 Claude.app");
}

}  // namespace
}  // namespace tavo::testing
