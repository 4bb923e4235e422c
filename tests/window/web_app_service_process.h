#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "window/builtin_port_server.h"

namespace tavo::testing {

// The stand-in of the web application service (tavo-standin-services) in a process of its
// own, on the port of the built-in web_app_service_origin, which the page has built in.
// Since that port is fixed, test runs on one machine take turns through a lock file.
class WebAppServiceProcess {
 public:
  // Starts the service and waits until it accepts connections.
  WebAppServiceProcess();
  ~WebAppServiceProcess();
  WebAppServiceProcess(const WebAppServiceProcess&) = delete;
  WebAppServiceProcess& operator=(const WebAppServiceProcess&) = delete;

  // The last e-mail code the service printed for `email`, once it has printed one.
  std::optional<std::string> email_code(const std::string& email,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  void stop();

  std::shared_ptr<BuiltInPortsTurn> turn_;
  platform::Child service_;
  // What the service printed so far, read by a thread of its own so that it never blocks.
  std::thread console_reader_;
  std::mutex console_mutex_;
  std::string console_;
};

}  // namespace tavo::testing
