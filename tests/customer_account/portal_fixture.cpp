/*
 * Provides the mock portal and the PortalTest fixture used by the account command tests.
 * MockPortal runs a local server that records every GET and POST and answers through one
 * replaceable handler, under a mutex shared by the server thread and the test. PortalTest points
 * its Context at the mock's two origins and the test certificate, then runs commands by name
 * through the command table with that context's state and runtime.
 */
#include "customer_account/portal_fixture.h"

#include "commands/command.h"

namespace tavo::testing {
namespace {

Context portal_context(const MockPortal& portal) {
  Context context;
  context.settings.portal_production_origin = portal.production_origin();
  context.settings.portal_test_origin = portal.test_origin();
  // The extra CA file lets the client accept the mock's test certificate.
  context.settings.extra_ca_file = test_certificate().cert_file.string();
  return context;
}

}  // namespace

MockPortal::MockPortal() {
  // Until a test sets a reply, every request gets an empty 500.
  reply(500, "");
  // The call is recorded and the handler copied under the lock, then run outside it. reply_with
  // can therefore swap handlers while a request is in flight.
  const auto record_and_answer = [this](const httplib::Request& request, httplib::Response& response) {
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    {
      std::lock_guard guard(mutex_);
      PortalCall call{request.target, request.get_header_value("Origin"), request.get_header_value("Host"),
                      request.get_header_value("Content-Type"), std::nullopt, request.body, request.method};
      // authorization stays nullopt unless the header is present, so an absent header is told
      // apart from an empty one.
      if (request.has_header("Authorization")) call.authorization = request.get_header_value("Authorization");
      calls_.push_back(std::move(call));
      handler = handler_;
    }
    handler(request, response);
  };
  // The ".*" pattern catches every path for both methods.
  server_.server().Post(".*", record_and_answer);
  server_.server().Get(".*", record_and_answer);
  server_.start();
}

void MockPortal::reply(int status, std::string body) {
  reply_with([status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
}

void MockPortal::reply_data(const json::Value& data) { reply(200, json::Value{{"success", true}, {"data", data}}.dump()); }

void MockPortal::reply_cut_short(int status, std::string partial) {
  reply_with([status, partial = std::move(partial)](const httplib::Request&, httplib::Response& response) {
    answer_cut_short(response, status, partial);
  });
}

void MockPortal::reply_with(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
  std::lock_guard guard(mutex_);
  handler_ = std::move(handler);
}

std::vector<PortalCall> MockPortal::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

PortalTest::PortalTest() : context_(portal_context(portal_)) {}

commands::Answer PortalTest::call(const std::string& name, json::Value args) {
  // An unknown name fails like a command answer instead of crashing the test.
  const commands::CommandDefinition* command = table_.find(name);
  if (command == nullptr) return fail("Command " + name + " not found");
  const commands::ArgReader reader(name, args, nullptr);
  commands::Invocation invocation{name, state_, runtime_, nullptr, reader};
  return command->work(invocation);
}

json::Value PortalTest::portal_args(json::Value more) const {
  // These overwrite any portalOrigin or projectSlug in more.
  more["portalOrigin"] = portal_.production_origin();
  more["projectSlug"] = "codex";
  return more;
}

void PortalTest::sign_in_as(const std::string& token) {
  ASSERT_TRUE(customer_account::save_customer_session({"acc-1", "a@example.com", token, "2030-01-01T00:00:00Z"}));
}

PortalCall PortalTest::only_call() const {
  const auto calls = portal_.calls();
  EXPECT_EQ(calls.size(), 1u);
  // An empty record yields a default PortalCall, so the caller can read fields after the count has
  // failed.
  return calls.empty() ? PortalCall{} : calls.front();
}

}  // namespace tavo::testing
