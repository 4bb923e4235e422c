#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_home.h"
#include "platform/json.h"

namespace tavo::testing {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The real tavo-connect (its automation build) in its window, driven by WebKitWebDriver
// over loopback. The program runs with its own temporary HOME (the XDG folders left to
// follow it), and with doubles first on its PATH: a recording xdg-open, so opening an
// address starts no browser, and a pgrep that finds no process and a pkill that signals
// none, so no process of this machine is ever taken for a client.
class WindowDriver {
 public:
  // `home` is kept across drivers to start the program again on the same data;
  // `environment` ("NAME=value") is given to the program on top (its own TMPDIR, say).
  explicit WindowDriver(const std::filesystem::path& home, const std::vector<std::string>& environment = {});
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // Waits until the page has rendered into its root element.
  void wait_for_page();
  std::string title();
  WindowRect rect();
  void set_rect(int width, int height);
  // Polls the window's rectangle until it has the size (resizes reach X asynchronously);
  // answers the last one seen.
  WindowRect settled_rect(int width, int height, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  json::Value execute(const std::string& script, json::Value args = json::Value::array());
  // A script that answers by calling its last argument (WebDriver's asynchronous form).
  json::Value execute_async(const std::string& script, json::Value args = json::Value::array());
  // Polls `expression` (a JavaScript expression) until it is true; false at the deadline.
  bool wait_until(const std::string& expression, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Clicks the element that the XPath finds, with a real mouse event; waits for it to
  // appear and be enabled until the deadline.
  void click(const std::string& xpath, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Types `text` into the element that the XPath finds, with real key events.
  void type(const std::string& xpath, const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // A call through the page's bridge: {"ok": bool, "payload": value}.
  json::Value invoke(const std::string& command, json::Value args = json::Value::object());
  // Posts a call without waiting for its answer.
  void post(const std::string& command, json::Value args = json::Value::object());
  // Starts a call that runs on while the test goes on; the arguments named in `channels`
  // become progress channels. Answers the call's number for started().
  int start(const std::string& command, json::Value args = json::Value::object(),
            const std::vector<std::string>& channels = {});
  // What a started call got so far: {"records": [...], "answer": null or {"ok", "payload"}}.
  json::Value started(int call);
  std::string screenshot_png();
  // The exit status of the program, once it has ended (waits up to `seconds`).
  std::optional<int> wait_for_exit(int seconds);
  // The addresses the recording xdg-open was given, one per line.
  std::string opened_addresses() const;

 private:
  json::Value request(const std::string& method, const std::string& path, const json::Value* body = nullptr);
  // Runs `action` on the WebDriver path of the element that the XPath finds, once it is there
  // and enabled; finds it again when it is re-rendered under the action.
  void act_on(const std::string& xpath, std::chrono::milliseconds deadline,
              const std::function<void(const std::string& element)>& action);

  TempDir dir_;
  int port_ = 0;
  pid_t driver_ = -1;
  std::string session_;
};

}  // namespace tavo::testing
