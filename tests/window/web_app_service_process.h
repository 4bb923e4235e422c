#pragma once

#include "platform/process.h"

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

 private:
  void stop();

  int port_lock_ = -1;
  platform::Child service_;
};

}  // namespace tavo::testing
