// The page's main road in the real window: signed in to the stand-in of the web application
// service, the page configures Codex through the real native commands, with the real
// launchctl and open stand-ins, in a temporary HOME.
//
// With TAVO_WINDOW_SCREENSHOT_DIR set, the test also saves the window in both editions
// there (window-basic.png, window-advanced.png): the pictures in docs/ come from it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "context.h"
#include "core/codex.h"
#include "platform/process.h"
#include "window/web_app_service_process.h"
#include "window/window_driver.h"

namespace tavo::testing {
namespace {

// The sign-in view belongs to a later step of the page: sign in with the service's own
// login operation from inside the page, keeping the session token where the page's
// request routine keeps it. Answers the signed-in account.
constexpr const char* kSignInScript = R"(
const [email, password, done] = arguments;
const desktop = window.__TV_DESKTOP__;
fetch(`${desktop.apiBase}/app-api/auth`, {
  method: 'POST',
  headers: { 'x-tv-client': 'desktop', 'x-tv-version': desktop.version, 'content-type': 'application/json' },
  body: JSON.stringify({ action: 'login', email, password }),
  credentials: 'omit',
})
  .then((response) => response.json())
  .then((answer) => {
    localStorage.setItem('tv.session', answer.token);
    done(answer.account);
  }, (error) => done(String(error)));
)";

// Toasts replace one another: keep every text shown, in order.
constexpr const char* kRecordToasts = R"(
window.__toasts = [];
new MutationObserver(() => {
  const text = document.querySelector('[role=status]')?.textContent ?? '';
  if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
}).observe(document.body, { subtree: true, childList: true, characterData: true });
)";

std::string button(const std::string& text) { return "//button[normalize-space()='" + text + "']"; }
std::string toast_shown(const std::string& text) { return "window.__toasts.includes('" + text + "')"; }
std::string text_shown(const std::string& text) { return "document.body.innerText.includes('" + text + "')"; }

std::string read_if_present(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? read_text(path) : "";
}

// TAVO_API_KEY as the launchctl stand-in keeps it for this home ("" when unset).
std::string published_key(const std::filesystem::path& home) {
  platform::ProcessSpec spec{.program = std::string(TAVO_BUILD_DIR) + "/standins/launchctl", .args = {"getenv", "TAVO_API_KEY"}};
  spec.env = {{"HOME", home.string()}, {"USERPROFILE", std::nullopt}, {"LOCALAPPDATA", std::nullopt}};
  auto output = platform::run(spec);
  if (!output || !output->status.success()) return "launchctl failed";
  std::string key = output->stdout_bytes;
  if (key.ends_with('\n')) key.pop_back();
  return key;
}

// Saves the window as it is now when screenshots are asked for; checks its size always.
void keep_screenshot(WindowDriver& driver, const std::string& name, int width, int height) {
  const std::string png = driver.screenshot_png();
  ASSERT_GE(png.size(), 24u);
  const auto dimension = [&png](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
                            static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(dimension(16), width) << name;
  EXPECT_EQ(dimension(20), height) << name;
  if (const char* folder = std::getenv("TAVO_WINDOW_SCREENSHOT_DIR")) {
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary) << png;
  }
}

TEST(MainRoadWindowTest, SignedInCodexIsConfiguredByTheLaunchAndClearedAgain) {
  WebAppServiceProcess service;
  TempDir home;
  const auto config = home.path() / ".codex/config.toml";
  WindowDriver driver(home.path());
  driver.wait_for_page();

  const json::Value account = driver.execute_async(kSignInScript, json::Value::array({"demo@corvel.example", "demo-pass-2026"}));
  ASSERT_TRUE(account.is_object()) << account.dump();
  const std::string key = account["apiKey"].get<std::string>();

  // The advanced edition restores the account through the stored session.
  driver.click("//div[@aria-label='版本切换']" + button("高级版"));
  ASSERT_TRUE(driver.wait_until(text_shown("体验用户"))) << "the account did not load";
  driver.click("//nav[@aria-label='工具']//button[.//span[normalize-space()='Codex']]");
  ASSERT_TRUE(driver.wait_until("document.querySelector('nav[aria-label=工具] button[aria-current=page]')?.innerText.includes('Codex')"));
  EXPECT_EQ(driver.settled_rect(860, 620).height, 620);
  keep_screenshot(driver, "window-advanced", 860, 620);

  driver.execute(kRecordToasts);
  driver.click(button("启动"));
  const std::string launch_failed = "启动 Codex 后立即退出（退出码：1），请从开始菜单验证安装或重新安装。";
  ASSERT_TRUE(driver.wait_until(toast_shown(launch_failed))) << driver.execute("return window.__toasts").dump();
  EXPECT_TRUE(driver.execute("return " + toast_shown("Codex 还没安装，装好后才能真正启动")) == true)
      << "the page knows Codex is not installed here";

  const std::string configured = read_if_present(config);
  EXPECT_NE(configured.find(core::codex::kStartMarker), std::string::npos) << configured;
  EXPECT_NE(configured.find(core::codex::kEndMarker), std::string::npos) << configured;
  EXPECT_NE(configured.find('"' + context().settings.route_relay_api_base + '"'), std::string::npos) << configured;
  // The model the stand-in serves an account that never paid.
  EXPECT_NE(configured.find("\"deepseek-v4.1-flash\""), std::string::npos) << configured;
  EXPECT_EQ(configured.find(key), std::string::npos) << "the key stays out of the file";
  EXPECT_EQ(published_key(home.path()), key);

  // The basic edition offers the clearing whether or not the tool is installed.
  driver.click("//div[@aria-label='版本切换']" + button("基础版"));
  EXPECT_EQ(driver.settled_rect(480, 240).height, 240);
  driver.click(button("清除配置"));
  driver.click(button("确认清除"));
  ASSERT_TRUE(driver.wait_until(toast_shown("已清除 Codex 的 TAVO 受管配置，账号与本地会话保留")))
      << driver.execute("return window.__toasts").dump();
  const std::string cleared = read_if_present(config);
  EXPECT_EQ(cleared.find(core::codex::kStartMarker), std::string::npos) << cleared;
  EXPECT_EQ(cleared.find(core::codex::kProviderId), std::string::npos) << cleared;
  EXPECT_EQ(published_key(home.path()), "");

  ASSERT_TRUE(driver.wait_until("document.querySelector('[role=status]') === null")) << "a toast stayed";
  keep_screenshot(driver, "window-basic", 480, 240);

  // Installed from the stand-in mirror, the tool is seen in the version the mirror offers.
  driver.click(button("安装 / 更新"));
  ASSERT_TRUE(driver.wait_until(toast_shown("Codex 已是最新版本 v26.2.0"), std::chrono::seconds(60)))
      << driver.execute("return window.__toasts").dump();
  EXPECT_TRUE(driver.wait_until(text_shown("v26.2.0")));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "Applications/Codex.app/Contents/MacOS/Codex"));
}

}  // namespace
}  // namespace tavo::testing
