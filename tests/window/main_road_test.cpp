// The page's main road in the real window, as a new user walks it against the stand-in of
// the web application service: register with the e-mail code the stand-in prints, sign out
// and in again, check in, buy in the shop and redeem the code copied in another program,
// open every view, then let the launch configure Codex through the real native commands
// (with the real launchctl and open stand-ins, in a temporary HOME) and clear it again.
//
// With TAVO_WINDOW_SCREENSHOT_DIR set, the test also saves the window there: both editions
// (window-basic.png, window-advanced.png) and each view (window-view-<name>.png). The
// pictures in docs/ come from it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context.h"
#include "core/codex.h"
#include "platform/process.h"
#include "window/clipboard_owner.h"
#include "window/page_errors.h"
#include "window/web_app_service_process.h"
#include "window/window_driver.h"

namespace tavo::testing {
namespace {

// The signed-in account's relay key, as the service hands it to the page.
constexpr const char* kRelayKeyScript = R"(
const done = arguments[arguments.length - 1];
fetch(`${window.__TV_DESKTOP__.apiBase}/app-api/auth`, {
  headers: { 'x-tv-client': 'desktop', authorization: `Bearer ${localStorage.getItem('tv.session')}` },
  credentials: 'omit',
})
  .then((response) => response.json())
  .then((answer) => done(answer.account.apiKey), (error) => done({ error: String(error) }));
)";

// Toasts replace one another: keep every text shown, in order.
constexpr const char* kRecordToasts = R"(
window.__toasts = [];
new MutationObserver(() => {
  const text = document.querySelector('[role=status]')?.textContent ?? '';
  if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
}).observe(document.body, { subtree: true, childList: true, characterData: true });
)";

// The view stands still: no entry animation runs and, on the home view, the announcement
// bar is in. The bar comes with the service's answer and pushes everything below it down,
// so a click aimed before it arrives lands on what stood there (the sign-in's "授权", say).
constexpr const char* kViewSettled = R"(
document.getAnimations().every((animation) => animation.playState !== 'running') &&
  (!document.querySelector("main [data-view='home']") || document.querySelector("main [aria-label='公告']") !== null)
)";

std::string button(const std::string& text) { return "//button[normalize-space()='" + text + "']"; }
std::string field(const std::string& label) { return "//input[@aria-label='" + label + "']"; }
std::string in_view(const std::string& xpath) { return "//main" + xpath; }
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

// The views of the advanced edition, each with the clicks that lead to it.
struct ViewVisit {
  std::string view;
  std::vector<std::string> clicks;
};

void open_every_view(WindowDriver& driver) {
  const std::vector<ViewVisit> visits = {
      {"home", {"//nav[@aria-label='工具']//button[.//span[normalize-space()='Codex']]"}},
      {"plans", {button("会员订阅")}},
      {"pricing", {button("会员订阅"), in_view("//button[starts-with(normalize-space(), '模型价格')]")}},
      {"points", {button("我的积分")}},
      {"accounts", {button("官方账号")}},
      {"proxy", {button("网络代理")}},
      {"api", {button("返回"), "//div[@role='radio'][contains(., '自定义 API')]//button"}},
      {"account", {"//button[@title='个人中心']"}},
  };
  for (const auto& visit : visits) {
    for (const auto& xpath : visit.clicks) {
      ASSERT_TRUE(driver.wait_until(kViewSettled)) << visit.view;
      driver.click(xpath);
    }
    ASSERT_TRUE(driver.wait_until("document.querySelector(\"main [data-view='" + visit.view + "']\")")) << visit.view;
    // The picture is taken once the view stands still.
    ASSERT_TRUE(driver.wait_until(kViewSettled)) << visit.view;
    keep_screenshot(driver, "window-view-" + visit.view, 860, 620);
  }
}

std::string points_shown(WindowDriver& driver) {
  return driver.execute("return document.querySelector('[data-testid=points-balance]')?.innerText ?? ''").get<std::string>();
}

TEST(MainRoadWindowTest, ANewUserRegistersChecksInRedeemsAndConfiguresCodex) {
  WebAppServiceProcess service;
  TempDir home;
  const auto config = home.path() / ".codex/config.toml";
  WindowDriver driver(home.path());
  driver.wait_for_page();
  record_page_errors(driver);
  driver.execute(kRecordToasts);
  const auto toasts = [&driver] { return driver.execute("return window.__toasts").dump(); };

  driver.click("//div[@aria-label='版本切换']" + button("高级版"));
  EXPECT_EQ(driver.settled_rect(860, 620).height, 620);

  // Registration, with the code the stand-in prints instead of mailing it.
  const std::string email = "road@corvel.example";
  const std::string password = "road-pass-2026";
  driver.click(button("注册送 2 积分"));
  driver.type(field("邮箱地址"), email);
  driver.type(field("设置密码（至少 8 位）"), password);
  driver.type(field("确认密码"), password);
  driver.click(button("获取验证码"));
  const auto code = service.email_code(email);
  ASSERT_TRUE(code) << "the stand-in printed no e-mail code";
  driver.type(field("邮箱验证码"), *code);
  driver.click("//label[contains(., '同意《用户协议》')]/input");
  driver.click(button("注册并登录"));
  ASSERT_TRUE(driver.wait_until(text_shown("欢迎使用CorvelSkiffwell"))) << toasts();
  driver.click(button("开始使用"));

  // Out and in again through the sign-in view.
  driver.click("//button[@title='个人中心']");
  driver.click(in_view(button("退出登录")));
  driver.click(in_view(button("确认退出")));
  ASSERT_TRUE(driver.wait_until(toast_shown("已退出"))) << toasts();
  driver.click(button("登录"));
  driver.type(field("邮箱地址"), email);
  driver.type(field("密码"), password);
  driver.click(in_view("//button[@type='submit']"));
  ASSERT_TRUE(driver.wait_until(toast_shown("登录成功"))) << toasts();

  // The first check-in adds the cycle's first day to the sign-up bonus.
  driver.click(button("我的积分"));
  driver.click(button("签到"));
  ASSERT_TRUE(driver.wait_until(toast_shown("签到成功 · 第 1 天 +1"))) << toasts();
  ASSERT_TRUE(driver.wait_until("document.querySelector('[data-testid=points-balance]')?.innerText === '3'")) << points_shown(driver);

  // Bought in the shop: the page opens the goods page and watches the clipboard. The code
  // the shop hands out is copied in another program; back in the window, the page has it.
  driver.click(button("会员订阅"));
  driver.click(in_view(button("去购买")));
  ASSERT_TRUE(driver.wait_until(text_shown("下单后复制卡网发放的兑换码，回到这里会自动识别")));
  EXPECT_NE(driver.opened_addresses().find("pro5x"), std::string::npos) << "the chosen card's goods page, in the browser";
  {
    ClipboardOwner shop_page("  tv-demo-topup-0050  ");
    ASSERT_TRUE(driver.wait_until("!document.hasFocus()")) << "the focus left the window";
    shop_page.give_focus_to("CorvelSkiffwell");
    ASSERT_TRUE(driver.wait_until("document.querySelector(\"input[aria-label='兑换码']\").value === 'TV-DEMO-TOPUP-0050'"))
        << driver.execute("return document.querySelector(\"input[aria-label='兑换码']\").value").dump();
    EXPECT_TRUE(driver.wait_until(text_shown("已从剪贴板识别兑换码，点「兑换」即可到账")));
  }
  // A top-up code lifts the balance by its 50 points and the tier to Go.
  driver.click(button("兑换"));
  ASSERT_TRUE(driver.wait_until(text_shown("已升级 Go"))) << toasts();
  driver.click(button("稍后"));
  ASSERT_TRUE(driver.wait_until("document.querySelector('[data-testid=points-balance]')?.innerText === '53'")) << points_shown(driver);

  open_every_view(driver);
  EXPECT_EQ(page_errors(driver), "[]");

  driver.click(button("返回"));
  ASSERT_TRUE(driver.wait_until("document.querySelector(\"main [data-view='home']\")"));
  keep_screenshot(driver, "window-advanced", 860, 620);
  const json::Value key = driver.execute_async(kRelayKeyScript);
  ASSERT_TRUE(key.is_string()) << key.dump();

  ASSERT_TRUE(driver.wait_until(kViewSettled));
  driver.click(button("启动"));
  const std::string launch_failed = "启动 Codex 后立即退出（退出码：1），请从开始菜单验证安装或重新安装。";
  ASSERT_TRUE(driver.wait_until(toast_shown(launch_failed))) << toasts();
  EXPECT_TRUE(driver.execute("return " + toast_shown("Codex 还没安装，装好后才能真正启动")) == true)
      << "the page knows Codex is not installed here";

  const std::string configured = read_if_present(config);
  EXPECT_NE(configured.find(core::codex::kStartMarker), std::string::npos) << configured;
  EXPECT_NE(configured.find(core::codex::kEndMarker), std::string::npos) << configured;
  EXPECT_NE(configured.find('"' + context().settings.route_relay_api_base + '"'), std::string::npos) << configured;
  // A customer who has paid runs the model chosen in the page.
  EXPECT_NE(configured.find("\"gpt-6-sol\""), std::string::npos) << configured;
  EXPECT_EQ(configured.find(key.get<std::string>()), std::string::npos) << "the key stays out of the file";
  EXPECT_EQ(published_key(home.path()), key.get<std::string>());

  // The basic edition offers the clearing whether or not the tool is installed.
  driver.click("//div[@aria-label='版本切换']" + button("基础版"));
  EXPECT_EQ(driver.settled_rect(480, 240).height, 240);
  driver.click(button("清除配置"));
  driver.click(button("确认清除"));
  ASSERT_TRUE(driver.wait_until(toast_shown("已清除 Codex 的 TAVO 受管配置，账号与本地会话保留"))) << toasts();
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
