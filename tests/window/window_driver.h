#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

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
// over loopback. The program runs with its own temporary HOME, and with a recording
// xdg-open first on its PATH, so opening an address starts no browser.
class WindowDriver {
 public:
  // `home` is kept across drivers to start the program again on the same data.
  explicit WindowDriver(const std::filesystem::path& home);
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // Waits until the page has rendered into its root element.
  void wait_for_page();
  std::string title();
  WindowRect rect();
  void set_rect(int width, int height);
  json::Value execute(const std::string& script, json::Value args = json::Value::array());
  // A call through the page's bridge: {"ok": bool, "payload": value}.
  json::Value invoke(const std::string& command, json::Value args = json::Value::object());
  // Posts a call without waiting for its answer.
  void post(const std::string& command, json::Value args = json::Value::object());
  std::string screenshot_png();
  // The exit status of the program, once it has ended (waits up to `seconds`).
  std::optional<int> wait_for_exit(int seconds);
  // The addresses the recording xdg-open was given, one per line.
  std::string opened_addresses() const;

 private:
  json::Value request(const std::string& method, const std::string& path, const json::Value* body = nullptr);

  TempDir dir_;
  int port_ = 0;
  pid_t driver_ = -1;
  std::string session_;
};

}  // namespace tavo::testing
