#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "fakes/mock_server.h"

namespace tavo::testing {

// One request as the workbench portal received it.
struct WorkbenchCall {
  std::string method;
  std::string target;  // path and query
  std::optional<std::string> authorization;
  std::string content_type;
  std::string body;
};

// A new-workbench portal on 127.0.0.1 that records every request and answers each with
// the reply the test set last (by default 200 with {}).
class MockWorkbench {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  MockWorkbench();

  void reply(int status, std::string body);
  void reply_with(Handler handler);
  std::vector<WorkbenchCall> calls() const;
  std::string origin() const { return server_.origin(); }

  // The settings pointing the workbench origin at this portal.
  Context context() const;

 private:
  void record(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  std::vector<WorkbenchCall> calls_;
  Handler handler_;
  MockServer server_;
};

}  // namespace tavo::testing
