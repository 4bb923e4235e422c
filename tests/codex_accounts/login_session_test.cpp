#include "codex_accounts/login_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <gtest/gtest.h>

#include "context.h"
#include "fakes/fake_clock.h"

namespace tavo::testing {
namespace {

using namespace codex_accounts::codex_oauth;

constexpr std::uint16_t kAnyPort[] = {0};

// A connection to the listener; -1 when it cannot be made.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One raw request to the listener; answers what came back (empty when nothing did).
std::string send_raw(std::uint16_t port, const std::string& bytes) {
  const int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

std::string get(std::uint16_t port, const std::string& target) {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST(CodexLoginSessionTest, MakesFreshSecretsAndTheAuthorizeAddress) {
  Context test_context;
  test_context.settings.codex_sign_in_origin = "https://sign-in.test";
  test_context.settings.codex_sign_in_client_id = "app_client";
  ScopedContext scoped(std::move(test_context));
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->code_verifier().size(), 86u);
  EXPECT_EQ(session->code_challenge().size(), 43u);
  EXPECT_EQ(session->state().size(), 43u);
  EXPECT_NE(session->port(), 0);

  const std::string port = std::to_string(session->port());
  EXPECT_EQ(*session->authorize_url(),
            "https://sign-in.test/oauth/authorize?response_type=code&client_id=app_client&redirect_uri=http%3A%2F%2F"
            "localhost%3A" + port + "%2Fauth%2Fcallback&code_challenge=" + session->code_challenge() +
                "&code_challenge_method=S256&state=" + session->state() +
                "&scope=openid+profile+email+offline_access+api.connectors.read+api.connectors.invoke"
                "&id_token_add_organizations=true&codex_cli_simplified_flow=true&originator=codex_cli_rs");
  auto other = LoginSession::start_on(kAnyPort);
  EXPECT_NE(other->state(), session->state());
}

TEST(CodexLoginSessionTest, ClassifiesTheCallbackStateFirst) {
  struct Case {
    std::string query;
    std::string title;
    std::string message;
    Result<std::string> code;
  };
  const std::string mismatch = "登录回调的校验码对不上，已中止（可能有别的程序也在等这个端口）。";
  const Case cases[] = {
      {"error=denied&state=wrong", "登录没有完成", mismatch, fail(mismatch)},
      {"code=c", "登录没有完成", mismatch, fail(mismatch)},
      {"state=s&error=%3Cb%3E&code=c", "登录没有完成", "<b>", fail("授权未通过：<b>")},
      {"state=s&error=x&error_description=", "登录没有完成", "x：", fail("授权未通过：x：")},
      {"state=s&error=x&error_description=too+bad", "登录没有完成", "x：too bad", fail("授权未通过：x：too bad")},
      {"state=s&code=", "登录没有完成", "登录回调里没有授权码，请重新登录。", fail("登录回调里没有授权码，请重新登录。")},
      {"code=first&state=wrong&code=+last+&state=s", "已收到登录信息",
       "正在完成登录，请回到客户端查看结果。这个页面可以关掉了。", " last "},
  };
  for (const auto& [query, title, message, code] : cases) {
    const auto decision = classify_callback(query, "s");
    EXPECT_EQ(decision.title, title) << query;
    EXPECT_EQ(decision.message, message) << query;
    EXPECT_EQ(decision.code, code) << query;
  }
}

TEST(CodexLoginSessionTest, PagesAreEscapedAndCountBytes) {
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  const std::string body = page("标题", "<b>");
  EXPECT_TRUE(body.starts_with("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>标题</title>"));
  EXPECT_TRUE(body.contains("<p style=\"margin:0;color:#a8b3d8\">&lt;b&gt;</p></div></body></html>"));
  EXPECT_FALSE(body.contains('\n'));
}

TEST(CodexLoginSessionTest, ServesOtherPathsAndBadRequestsUntilTheCallback) {
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session);
  const std::uint16_t port = session->port();
  const std::string state = session->state();
  auto waiting = std::async(std::launch::async, [&] { return session->wait_for_code(); });

  const std::string not_here = get(port, "/favicon.ico");
  EXPECT_TRUE(not_here.starts_with("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n")) << not_here;
  EXPECT_TRUE(send_raw(port, "ONEWORD\r\n\r\n").starts_with("HTTP/1.1 404 Not Found"));
  EXPECT_EQ(send_raw(port, std::string(17000, 'a')), "");       // too long a head: dropped
  EXPECT_EQ(send_raw(port, "GET /\xff HTTP/1.1\r\n\r\n"), "");  // not UTF-8: dropped

  const std::string answer = get(port, "/auth/callback?code=the-code&state=" + state);
  const std::string expected_body = page("已收到登录信息", "正在完成登录，请回到客户端查看结果。这个页面可以关掉了。");
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(expected_body.size()) + "\r\nConnection: close\r\n\r\n" + expected_body);
  EXPECT_EQ(waiting.get(), Result<std::string>("the-code"));
}

TEST(CodexLoginSessionTest, CancelEndsTheWait) {
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session);
  auto waiting = std::async(std::launch::async, [&] { return session->wait_for_code(); });
  EXPECT_TRUE(get(session->port(), "/cancel").contains("已取消登录。"));
  EXPECT_EQ(waiting.get().error(), "已取消登录。");
}

TEST(CodexLoginSessionTest, TheExitEndsTheWaitAtOnceAndFreesThePort) {
  ScopedContext fresh_signal{Context{}};
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session);
  const std::uint16_t port = session->port();
  auto waiting = std::async(std::launch::async, [&] { return session->wait_for_code(); });
  // A browser half-way through its request: the listener may be reading it.
  const int half_sent = connect_to(port);
  ASSERT_GE(half_sent, 0);
  ::send(half_sent, "GET /auth/call", 14, MSG_NOSIGNAL);

  context().stopping().raise();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "not the wait's 300 s";
  EXPECT_EQ(waiting.get().error(), platform::kStoppedText);
  ::close(half_sent);
  session = fail("dropped");
  const std::uint16_t same_port[] = {port};
  EXPECT_TRUE(LoginSession::start_on(same_port)) << "the port is free again";
}

TEST(CodexLoginSessionTest, TimesOutAfterFiveMinutesOfNothing) {
  Context test_context;
  auto clock = std::make_shared<FakeClock>();
  test_context.clock = clock;
  ScopedContext scoped(std::move(test_context));
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->wait_for_code().error(), "等待登录超时，请重新点击登录。");
  EXPECT_EQ(clock->sleeps().size(), 3000u);
}

// Each look at it is a minute later than the one before: the wait's five minutes pass
// within a few reads of a connection.
class MinutePerLookClock final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return {}; }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::minutes(++looks_));
  }
  void sleep_for(std::chrono::nanoseconds) const override {}

 private:
  mutable std::atomic<int> looks_{0};
};

TEST(CodexLoginSessionTest, AClientTricklingBytesCannotHoldTheWaitPastItsDeadline) {
  Context test_context;
  test_context.clock = std::make_shared<MinutePerLookClock>();
  ScopedContext scoped(std::move(test_context));
  auto session = LoginSession::start_on(kAnyPort);
  ASSERT_TRUE(session);
  // Connected before the wait begins, so that the wait serves this connection first.
  const int client = connect_to(session->port());
  ASSERT_GE(client, 0);
  auto waiting = std::async(std::launch::async, [&] { return session->wait_for_code(); });

  // A byte at a time, never a whole head, until the listener hangs up; a wait that kept
  // reading would take all of them, up to the largest head it accepts.
  constexpr std::size_t kLargestHead = 16384;
  std::size_t sent = 0;
  while (sent < kLargestHead && ::send(client, "G", 1, MSG_NOSIGNAL) == 1) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow sender, not a wait for an event
  }
  ::close(client);
  EXPECT_EQ(waiting.get().error(), "等待登录超时，请重新点击登录。");
  EXPECT_LT(sent, kLargestHead);
}

// These take the fixed callback ports: ctest runs them one at a time (see tests/CMakeLists.txt).
TEST(CodexCallbackPortsTest, FallsBackTo1457AndNamesItWhenBothAreTaken) {
  const std::uint16_t first[] = {1455};
  auto holder = LoginSession::start_on(first);
  ASSERT_TRUE(holder) << holder.error();
  auto session = LoginSession::start();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->port(), 1457);
  EXPECT_EQ(session->redirect_uri(), "http://localhost:1457/auth/callback");

  const auto error = LoginSession::start().error();
  EXPECT_TRUE(error.starts_with("登录回调端口起不来：127.0.0.1:1457 被占用（")) << error;
  EXPECT_TRUE(error.ends_with("）。请关掉正在登录的其它 Codex 窗口后重试。")) << error;
  EXPECT_FALSE(error.contains("1455"));
}

}  // namespace
}  // namespace tavo::testing
