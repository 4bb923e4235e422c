#include "platform/https.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "context.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"

namespace tavo::platform::https {
namespace {

using testing::answer_cut_short;
using testing::MockServer;
using testing::RefusingPort;
using testing::ScriptedServer;

Context trusting_test_certificate() {
  Context context;
  context.settings.extra_ca_file = testing::test_certificate().cert_file.string();
  return context;
}

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() : scoped_(trusting_test_certificate()) {}

  testing::NoProxyVariables no_proxy_;
  ScopedContext scoped_;
  MockServer mock_;
};

TEST_F(HttpsTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  mock_.server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Seen", request.get_header_value("X-Token"));
    response.status = 201;
    response.set_content(request.body, "application/json");
  });
  mock_.start();

  auto outcome = perform({.method = "POST",
                          .url = mock_.origin() + "/echo",
                          .headers = {{"X-Token", "abc"}, {"Content-Type", "application/json"}},
                          .body = R"({"a":1})",
                          .redirects = Redirects::None});
  ASSERT_TRUE(outcome) << outcome.error().description;
  EXPECT_EQ(outcome->status, 201);
  EXPECT_EQ(outcome->body, R"({"a":1})");
  EXPECT_EQ(outcome->header("x-seen"), "abc");
  EXPECT_EQ(outcome->content_length, 7u);
}

TEST_F(HttpsTest, StreamsTheBodyAndStopsWhenAsked) {
  mock_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(200000, 'x'), "application/octet-stream");
  });
  mock_.start();

  std::size_t received = 0;
  auto streamed = perform({.url = mock_.origin() + "/big",
                           .redirects = Redirects::None,
                           .on_body = [&](std::string_view chunk) {
                             received += chunk.size();
                             return true;
                           }});
  ASSERT_TRUE(streamed);
  EXPECT_EQ(received, 200000u);
  EXPECT_TRUE(streamed->body.empty());

  auto stopped = perform({.url = mock_.origin() + "/big",
                          .redirects = Redirects::None,
                          .on_body = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().aborted);
  EXPECT_EQ(stopped.error().phase, Failure::Phase::Body);
}

TEST(RedirectAllowedTest, SameOriginIsSchemeHostAndPort) {
  struct Case {
    Redirects policy;
    std::string from;
    std::string to;
    bool allowed;
  };
  const Case cases[] = {
      {Redirects::None, "https://portal.example/a", "https://portal.example/b", false},
      {Redirects::SameOriginHttps, "https://portal.example:8443/a", "https://portal.example:8443/b?c=d", true},
      {Redirects::SameOriginHttps, "https://portal.example:8443/a", "https://PORTAL.example:8443/b", true},
      {Redirects::SameOriginHttps, "https://portal.example/a", "https://portal.example:443/b", true},
      {Redirects::SameOriginHttps, "https://portal.example:8443/a", "https://portal.example/b", false},
      {Redirects::SameOriginHttps, "https://portal.example:8443/a", "https://portal.example:8444/b", false},
      {Redirects::SameOriginHttps, "https://portal.example/a", "https://other.example/b", false},
      {Redirects::SameOriginHttps, "https://portal.example/a", "https://portal.example.other.example/b", false},
      {Redirects::SameOriginHttps, "http://portal.example/a", "http://portal.example/b", false},
      {Redirects::SameOriginHttps, "http://portal.example/a", "https://portal.example/b", false},
      {Redirects::HttpsOnly, "https://mirror.example/a", "https://downloads.example:8443/b", true},
      {Redirects::HttpsOnly, "https://mirror.example/a", "http://mirror.example/b", false},
      {Redirects::HttpsOnly, "https://mirror.example/a", "ftp://mirror.example/b", false},
      {Redirects::HttpsOnly, "https://mirror.example/a", "not an address", false},
  };
  for (const auto& [policy, from, to, allowed] : cases) {
    EXPECT_EQ(redirect_allowed(policy, from, to), allowed) << static_cast<int>(policy) << " " << from << " -> " << to;
  }
}

// One https server that redirects to the target the case names, and the places a
// redirect may lead: the same origin, another https origin and a plain http one.
TEST_F(HttpsTest, FollowsOnlyTheRedirectsItsPolicyAllows) {
  ScriptedServer same, other, plain(MockServer::Scheme::Http);
  const auto land = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("landed:" + request.body, "text/plain");
  };
  std::string target;
  same.answer_with([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/landed") return land(request, response);
    response.status = 307;
    response.set_header("Location", target);
  });
  other.answer_with(land);
  plain.answer_with(land);

  enum class Outcome { Landed, RedirectAnswered, Refused };
  struct Case {
    Redirects policy;
    ScriptedServer* to;
    Outcome outcome;
  };
  const Case cases[] = {
      {Redirects::None, &same, Outcome::RedirectAnswered},
      {Redirects::SameOriginHttps, &same, Outcome::Landed},
      {Redirects::SameOriginHttps, &other, Outcome::Refused},
      {Redirects::SameOriginHttps, &plain, Outcome::Refused},
      {Redirects::HttpsOnly, &other, Outcome::Landed},
      {Redirects::HttpsOnly, &plain, Outcome::Refused},
  };
  for (const auto& [policy, to, expected] : cases) {
    target = to->origin() + "/landed";
    const auto landings = [to] { return std::ranges::count(to->paths(), std::string("/landed")); };
    const auto landings_before = landings();
    SCOPED_TRACE(static_cast<int>(policy));
    SCOPED_TRACE(target);
    auto answer = perform({.method = "POST", .url = same.origin() + "/hop", .body = "secret", .redirects = policy});
    switch (expected) {
      case Outcome::Landed:
        ASSERT_TRUE(answer) << answer.error().description;
        EXPECT_EQ(answer->body, "landed:secret");
        break;
      case Outcome::RedirectAnswered:
        ASSERT_TRUE(answer) << answer.error().description;
        EXPECT_EQ(answer->status, 307);
        break;
      case Outcome::Refused:
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().phase, Failure::Phase::Send);
        break;
    }
    EXPECT_EQ(landings() - landings_before, expected == Outcome::Landed ? 1 : 0);
  }
}

// The status is the final answer's, taken from its head the moment it is complete: a
// redirect hop's never counts, and a body that breaks leaves it known.
TEST_F(HttpsTest, TheStatusIsTheFinalAnswersHead) {
  const RefusingPort refusing;
  mock_.server().Get("/to-nowhere", [&refusing](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", "https://127.0.0.1:" + std::to_string(refusing.port()) + "/");
  });
  mock_.server().Get("/to-cut", [this](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", mock_.origin() + "/cut-200");
  });
  mock_.server().Get("/cut-(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
    answer_cut_short(response, std::stoi(request.matches[1]));
  });
  mock_.server().Get("/cut-body", [](const httplib::Request&, httplib::Response& response) {
    answer_cut_short(response, 502, R"({"par)");
  });
  mock_.start();

  struct Case {
    std::string path;
    Failure::Phase phase;
    long status;  // of the failure and of the head handed to on_head (0: none handed)
  };
  const Case cases[] = {
      {"/to-nowhere", Failure::Phase::Send, 0},
      {"/cut-200", Failure::Phase::Body, 200},
      {"/cut-401", Failure::Phase::Body, 401},
      {"/cut-body", Failure::Phase::Body, 502},
      {"/to-cut", Failure::Phase::Body, 200},
  };
  for (const auto& [path, phase, status] : cases) {
    long head_status = 0;
    auto answer = perform({.url = mock_.origin() + path,
                           .redirects = Redirects::HttpsOnly,
                           .on_head = [&head_status](const Response& head) {
                             head_status = head.status;
                             return true;
                           }});
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error().phase, phase) << path;
    EXPECT_EQ(answer.error().status, status) << path;
    EXPECT_EQ(head_status, status) << path;
  }
}

TEST_F(HttpsTest, UntrustedCertificateAndTimeoutFailBeforeAnyStatus) {
  mock_.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    response.set_content("late", "text/plain");
  });
  mock_.start();

  auto timed_out = perform(
      {.url = mock_.origin() + "/slow", .total_timeout = std::chrono::milliseconds(100), .redirects = Redirects::None});
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().timed_out);
  EXPECT_EQ(timed_out.error().phase, Failure::Phase::Send);

  ScopedContext no_extra_ca{Context{}};
  auto untrusted = perform({.url = mock_.origin() + "/slow", .redirects = Redirects::None});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().phase, Failure::Phase::Send);
}

// The exit raises the stop signal while transfers wait on a server that holds them: each
// ends at once, long before its own time-out, and no transfer starts afterwards.
TEST_F(HttpsTest, TheExitEndsTransfersThatWaitAndStartsNoOther) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  struct ReleaseAtEnd {
    std::promise<void>& promise;
    ~ReleaseAtEnd() { promise.set_value(); }
  } release_at_end{release};
  std::atomic<int> held{0};
  mock_.server().Get("/no-head", [&](const httplib::Request&, httplib::Response& response) {
    ++held;
    released.wait();
    response.set_content("late", "text/plain");
  });
  mock_.server().Get("/half-body", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("partial", 7);
      ++held;
      released.wait();
      return false;
    });
  });
  mock_.start();

  constexpr auto kOwnTimeOut = std::chrono::minutes(10);
  for (const char* path : {"/no-head", "/half-body"}) {
    SCOPED_TRACE(path);
    ScopedContext fresh_signal(trusting_test_certificate());
    const int held_before = held;
    auto transfer = std::async(std::launch::async, [&] {
      return perform({.url = mock_.origin() + path, .total_timeout = kOwnTimeOut, .redirects = Redirects::None,
                      .on_body = [](std::string_view) { return true; }});
    });
    while (held == held_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    context().stopping().raise();
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto outcome = transfer.get();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().stopped);
    EXPECT_FALSE(outcome.error().timed_out);

    const auto after =
        perform({.url = mock_.origin() + path, .total_timeout = std::chrono::seconds(5), .redirects = Redirects::None});
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().stopped);
    EXPECT_EQ(held, held_before + 1) << "nothing was sent after the exit";
  }
}

TEST(UsableProxyTest, ChecksSchemeHostAndPortAndKeepsTheCredentialsApart) {
  const std::pair<std::string, std::optional<Proxy>> cases[] = {
      {"http://user:secret@127.0.0.1:3128", Proxy{"http://127.0.0.1:3128", "user", "secret"}},
      {"http://us%40er:p%3Ass@proxy.example:1", Proxy{"http://proxy.example:1", "us@er", "p:ss"}},
      {"127.0.0.1:3128", Proxy{"http://127.0.0.1:3128"}},
      {"HTTPS://proxy.example", Proxy{"https://proxy.example"}},
      {"socks5h://[::1]:1080", Proxy{"socks5h://[::1]:1080"}},
      {"http://user:secret@127.0.0.1:99999", std::nullopt},
      {"http://user:secret@127.0.0.1:0", std::nullopt},
      {"http://[::1", std::nullopt},
      {"ftp://proxy.example:21", std::nullopt},
      {"http://:8080", std::nullopt},
      {"http://proxy example:1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, proxy] : cases) EXPECT_EQ(usable_proxy(address), proxy) << address;
}

// A plain-http forward proxy on 127.0.0.1 and a server reached directly: which of them
// answers tells which way the request went. The password is never in any text.
TEST_F(HttpsTest, ProxiesAreCheckedAndNeverPickedByTheClientItself) {
  ScriptedServer proxy(MockServer::Scheme::Http), direct(MockServer::Scheme::Http);
  std::string proxy_authorization;
  proxy.answer_with([&proxy_authorization](const httplib::Request& request, httplib::Response& response) {
    proxy_authorization = request.get_header_value("Proxy-Authorization");
    response.set_content("via proxy", "text/plain");
  });
  direct.answer_with([](const httplib::Request&, httplib::Response& response) {
    response.set_content("direct", "text/plain");
  });
  const RefusingPort refusing;
  const std::string with_password = "http://user:secret@127.0.0.1:";
  const std::string usable = with_password + std::to_string(proxy.port());
  const std::string refusing_proxy = with_password + std::to_string(refusing.port());
  const std::string unusable = with_password + "99999";

  struct Case {
    std::string name;
    ProxyPolicy policy;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string given;
    std::string answer;  // the body, or "failed"
  };
  const Case cases[] = {
      {"environment, usable", ProxyPolicy::Environment, {{"http_proxy", usable}}, "", "via proxy"},
      {"environment, first usable", ProxyPolicy::Environment, {{"http_proxy", unusable}, {"ALL_PROXY", usable}}, "",
       "via proxy"},
      {"environment, dropped", ProxyPolicy::Environment, {{"http_proxy", unusable}, {"all_proxy", "http://[::1"}}, "",
       "direct"},
      {"environment, bypassed", ProxyPolicy::Environment, {{"http_proxy", usable}, {"no_proxy", "127.0.0.1"}}, "",
       "direct"},
      {"off", ProxyPolicy::Off, {{"http_proxy", usable}, {"ALL_PROXY", usable}}, "", "direct"},
      {"given", ProxyPolicy::Given, {{"http_proxy", refusing_proxy}, {"no_proxy", "127.0.0.1"}}, usable, "via proxy"},
      {"given, refusing", ProxyPolicy::Given, {{"http_proxy", usable}}, refusing_proxy, "failed"},
      {"environment, refusing", ProxyPolicy::Environment, {{"http_proxy", refusing_proxy}}, "", "failed"},
  };
  for (const auto& [name, policy, variables, given, expected] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::unique_ptr<testing::ScopedEnv>> set;
    for (const auto& [variable, value] : variables) {
      set.push_back(std::make_unique<testing::ScopedEnv>(variable, value));
    }
    proxy_authorization.clear();

    auto answer = perform({.url = direct.origin() + "/page",
                           .redirects = Redirects::None,
                           .proxy = policy,
                           .given_proxy = usable_proxy(given).value_or(Proxy{})});
    const std::string text = answer ? answer->body : answer.error().description;
    EXPECT_EQ(answer ? answer->body : "failed", expected) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    if (expected == "via proxy") {
      EXPECT_EQ(proxy_authorization, "Basic dXNlcjpzZWNyZXQ=");  // user:secret
    }
  }
}

}  // namespace
}  // namespace tavo::platform::https
