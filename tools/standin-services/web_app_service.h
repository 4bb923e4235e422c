#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavo::standin {

// Lets the page's cross-origin requests through, from `origin` only: preflights of
// /app-api/ paths are answered, and every answer to that origin allows it.
void allow_page_origin(httplib::Server& server, const std::string& origin);

// A loopback stand-in of the maker's web application service: every /app-api/ operation
// the page calls, answered from accounts, points, orders and codes kept in memory, plus
// the self-update manifest. It answers cross-origin requests from the page's origin only.
class WebAppService {
 public:
  struct Options {
    // The relay's API base written into clients ("https://127.0.0.1:17402/v1").
    std::string relay_api_base;
    std::string allowed_origin = "tavo://localhost";
    // The manifest served at /updates/latest.json; none answers 204 (no update).
    std::optional<std::string> update_manifest;
    // The desktop application's release record, the "desktop" member of the ops answer.
    nlohmann::json desktop_release = nlohmann::json::object();
    // The answer of /app-api/claude-mirror: the version and size of the mirror's package.
    nlohmann::json claude_mirror = nlohmann::json::object();
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Where a registration's e-mail code goes instead of a mail: the console, so that a
    // person (or a test) can type it in.
    std::function<void(const std::string& email, const std::string& code)> deliver_email_code;
  };

  explicit WebAppService(Options options);
  ~WebAppService();
  WebAppService(const WebAppService&) = delete;
  WebAppService& operator=(const WebAppService&) = delete;

  void mount(httplib::Server& server);

  // The account every fresh stand-in knows, for the demo and the end-to-end tests.
  static constexpr const char* kDemoEmail = "demo@corvel.example";
  static constexpr const char* kDemoPassword = "demo-pass-2026";

 private:
  struct State;
  using Handler = std::function<nlohmann::json(const httplib::Request&, httplib::Response&, State&)>;
  void route(httplib::Server& server, const std::string& method, const std::string& path, Handler handler);

  Options options_;
  std::unique_ptr<State> state_;
  std::mutex mutex_;
};

}  // namespace tavo::standin
