#include "platform/https.h"

#include <gtest/gtest.h>

#include "context.h"
#include "fakes/mock_server.h"

namespace tavo::platform::https {
namespace {

using testing::MockServer;

Context trusting_test_certificate() {
  Context context;
  context.settings.extra_ca_file = testing::test_certificate().cert_file.string();
  return context;
}

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() : scoped_(trusting_test_certificate()) {}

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
                          .body = R"({"a":1})"});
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
  auto streamed = perform({.url = mock_.origin() + "/big", .on_body = [&](std::string_view chunk) {
                             received += chunk.size();
                             return true;
                           }});
  ASSERT_TRUE(streamed);
  EXPECT_EQ(received, 200000u);
  EXPECT_TRUE(streamed->body.empty());

  auto stopped = perform({.url = mock_.origin() + "/big", .on_body = [](std::string_view) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().aborted);
  EXPECT_EQ(stopped.error().phase, Failure::Phase::Body);
}

TEST_F(HttpsTest, RedirectPolicies) {
  mock_.server().Get("/to-http", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://127.0.0.1:9/elsewhere");
  });
  mock_.server().Get("/to-self", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(mock_.origin() + "/final");
  });
  mock_.server().Get("/final", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("done", "text/plain");
  });
  mock_.start();

  auto kept = perform({.url = mock_.origin() + "/to-self", .redirects = Redirects::None});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);

  auto followed = perform({.url = mock_.origin() + "/to-self", .redirects = Redirects::HttpsOnly});
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->body, "done");

  auto refused = perform({.url = mock_.origin() + "/to-http", .redirects = Redirects::HttpsOnly});
  EXPECT_FALSE(refused);
}

TEST_F(HttpsTest, UntrustedCertificateAndTimeoutFailBeforeAnyStatus) {
  mock_.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    response.set_content("late", "text/plain");
  });
  mock_.start();

  auto timed_out = perform({.url = mock_.origin() + "/slow", .total_timeout = std::chrono::milliseconds(100)});
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().timed_out);
  EXPECT_EQ(timed_out.error().phase, Failure::Phase::Send);

  ScopedContext no_extra_ca{Context{}};
  auto untrusted = perform({.url = mock_.origin() + "/slow"});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().phase, Failure::Phase::Send);
}

}  // namespace
}  // namespace tavo::platform::https
