#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/event_loop.h"
#include "commands/runtime.h"
#include "context.h"
#include "customer_account/customer_session.h"
#include "fakes/in_process_commands.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "platform/json.h"

namespace tavo::testing {

// One account request as the portal received it.
struct PortalCall {
  std::string target;  // path and query
  std::string origin;  // the Origin header
  std::string host;
  std::string content_type;
  std::optional<std::string> authorization;
  std::string body;
  std::string method;
};

// A customer portal on 127.0.0.1 that records every request (POST or GET) and answers each with the
// reply the test set last (by default 500 with an empty body).
class MockPortal {
 public:
  MockPortal();

  void reply(int status, std::string body);
  // 200 with {"success": true, "data": data}.
  void reply_data(const json::Value& data);
  // A reply whose body breaks off after `partial`: the connection closes mid-body.
  void reply_cut_short(int status, std::string partial);
  void reply_with(std::function<void(const httplib::Request&, httplib::Response&)> handler);

  std::vector<PortalCall> calls() const;
  // Both name the one mock; the test origin by host name, as a second portal would be.
  std::string production_origin() const { return server_.origin(); }
  std::string test_origin() const { return "https://localhost:" + std::to_string(server_.port()); }
  int port() const { return server_.port(); }

 private:
  mutable std::mutex mutex_;
  std::vector<PortalCall> calls_;
  std::function<void(const httplib::Request&, httplib::Response&)> handler_;
  MockServer server_;
};

// A temporary HOME whose settings point both portal origins at a MockPortal, with the
// real command table to call the account commands through.
class PortalTest : public ::testing::Test {
 protected:
  PortalTest();

  // Runs a command's work on this thread, as the dispatcher's worker would.
  commands::Answer call(const std::string& name, json::Value args = json::Value::object());

  // {"portalOrigin": <production>, "projectSlug": "codex"} plus `more`.
  json::Value portal_args(json::Value more = json::Value::object()) const;

  void sign_in_as(const std::string& token = "tok-123");
  std::filesystem::path session_file() const { return home_.state_dir() / "customer-session.json"; }
  bool signed_in() const { return std::filesystem::exists(session_file()); }

  // The one request sent, or a failure when there was none or more.
  PortalCall only_call() const;
  static json::Value body_of(const PortalCall& call) { return json::Value::parse(call.body); }

  TempHome home_;
  MockPortal portal_;

 private:
  ScopedContext context_;
  commands::AppState state_;
  commands::EventLoop loop_;
  commands::Runtime runtime_{loop_, 1, 1};
  commands::CommandTable table_ = commands::build_command_table();
};

}  // namespace tavo::testing
