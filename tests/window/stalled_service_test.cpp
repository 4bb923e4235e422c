// The page in the real window against a web application service that takes the page's
// background requests and never answers them. The web view keeps only a few connections
// to one host, so without a time limit those requests would hold every one of them and a
// sign-in would never leave the page; with it, they give up and the sign-in goes through.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "context.h"
#include "platform/json.h"
#include "shell/bridge.h"
#include "web_app_service.h"
#include "window/builtin_port_server.h"
#include "window/page_errors.h"
#include "window/window_driver.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;

// The advanced edition, the Claude Desktop tool and the sign-in view ask by themselves for the
// announcements, ops (twice), pricing, auth, claude-mirror and email-code: more than the six
// connections the web view keeps to one host, so six reach the service and hold them all.
constexpr int kBackgroundRequests = 6;

std::string button(const std::string& text) { return "//button[normalize-space()='" + text + "']"; }
std::string field(const std::string& label) { return "//main//input[@aria-label='" + label + "']"; }

TEST(StalledServiceWindowTest, ASignInThroughTheFormCompletesWhileBackgroundRequestsAreNeverAnswered) {
  BuiltInPortServer service(context().settings.web_app_service_origin);
  auto& server = service.server();
  // Every unanswered request keeps a thread of the server until the test ends.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  standin::allow_page_origin(server, std::string(shell::kPageOrigin));
  std::atomic<int> unanswered = 0;
  std::atomic<int> sign_ins = 0;
  server.Get(R"(/app-api/.*)", [&](const httplib::Request&, httplib::Response& response) {
    ++unanswered;
    service.hold().wait();
    response.status = 503;
  });
  server.Post("/app-api/auth", [&](const httplib::Request& request, httplib::Response& response) {
    ++sign_ins;
    const json::Value body = json::Value::parse(request.body);
    const json::Value account = {{"id", "u-stall"},         {"nickname", "慢网用户"}, {"email", body.value("email", "")},
                                 {"since", "2026-12-01"},  {"points", 20},           {"totalPaid", 0},
                                 {"streak", 0},            {"checkedToday", false},  {"inviteCode", "SLOW1"},
                                 {"subPlan", ""},          {"subExpire", ""},        {"apiKey", ""},
                                 {"apiBase", ""},          {"gatewayError", ""}};
    response.set_content(json::Value{{"account", account}, {"token", "tok-stalled"}}.dump(), "application/json");
  });
  service.start();

  TempDir home;
  WindowDriver driver(home.path());
  driver.wait_for_page();
  record_page_errors(driver);

  driver.click("//div[@aria-label='版本切换']" + button("高级版"));
  driver.click("//nav[@aria-label='工具']//button[.//span[normalize-space()='Claude Desktop']]");
  driver.click(button("登录"));
  driver.type(field("邮箱地址"), "slow@corvel.example");
  driver.type(field("密码"), "slow-pass-2026");
  for (const auto until = std::chrono::steady_clock::now() + 30s; unanswered < kBackgroundRequests;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << unanswered << " background requests reached the service";
    std::this_thread::sleep_for(50ms);
  }

  driver.click("//main//button[@type='submit']");
  // The background requests give up after the page's time limit (20 s); then the sign-in goes.
  ASSERT_TRUE(driver.wait_until("[...document.querySelectorAll('aside button')].some((b) => b.innerText.trim() === '会员订阅')", 60s))
      << "signed in? sign-ins seen: " << sign_ins << "; form: "
      << driver.execute("return document.querySelector('main form')?.innerText ?? ''").dump();
  EXPECT_EQ(sign_ins, 1);
  EXPECT_EQ(page_errors(driver), "[]");
}

}  // namespace
}  // namespace tavo::testing
