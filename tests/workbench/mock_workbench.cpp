/*
 * Runs a local mock server whose every GET and POST goes through record. record logs the request
 * as a WorkbenchCall and then runs the handler last set by reply or reply_with.
 */
#include "workbench/mock_workbench.h"

namespace tavo::testing {

MockWorkbench::MockWorkbench() {
  // The default reply is set before the server starts, so even the first request is answered with
  // 200 and {}.
  reply(200, "{}");
  const auto recorder = [this](const httplib::Request& request, httplib::Response& response) {
    record(request, response);
  };
  server_.server().Get(".*", recorder);
  server_.server().Post(".*", recorder);
  server_.start();
}

void MockWorkbench::record(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard guard(mutex_);
    WorkbenchCall call{request.method, request.target, std::nullopt, request.get_header_value("Content-Type"),
                       request.body};
    if (request.has_header("Authorization")) call.authorization = request.get_header_value("Authorization");
    calls_.push_back(std::move(call));
    // The handler is copied under the lock and run after the lock is released. A handler that
    // blocks on a test therefore does not stop other requests from being recorded or the handler
    // from being replaced.
    handler = handler_;
  }
  handler(request, response);
}

void MockWorkbench::reply(int status, std::string body) {
  reply_with([status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
}

void MockWorkbench::reply_with(Handler handler) {
  std::lock_guard guard(mutex_);
  handler_ = std::move(handler);
}

std::vector<WorkbenchCall> MockWorkbench::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

// Adds the server's test certificate as an extra CA, so that TLS connections to the loopback
// origin verify.
Context MockWorkbench::context() const {
  Context context;
  context.settings.new_workbench_origin = origin();
  context.settings.extra_ca_file = test_certificate().cert_file.string();
  return context;
}

}  // namespace tavo::testing
