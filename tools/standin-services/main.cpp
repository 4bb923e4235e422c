// tavo-standin-services: the loopback stand-in of the maker's web application service,
// on the port of the built-in web_app_service_origin, until it is stopped.
//
//   tavo-standin-services [--port N] [--update-manifest FILE]

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "context.h"
#include "web_app_service.h"

namespace {

int port_of(const std::string& origin) {
  const auto colon = origin.rfind(':');
  if (colon == std::string::npos || origin.find("//") > colon) return 443;
  return std::stoi(origin.substr(colon + 1));
}

httplib::Server* running_server = nullptr;

}  // namespace

int main(int argc, char** argv) {
  const tavo::Settings& settings = tavo::context().settings;
  int port = port_of(settings.web_app_service_origin);
  tavo::standin::WebAppService::Options options{.relay_api_base = settings.route_relay_api_base};
  options.deliver_email_code = [](const std::string& email, const std::string& code) {
    std::cout << "e-mail code for " << email << ": " << code << std::endl;
  };
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string name = argv[index];
    if (name == "--port") {
      port = std::stoi(argv[index + 1]);
    } else if (name == "--update-manifest") {
      std::ifstream file(argv[index + 1]);
      std::ostringstream text;
      text << file.rdbuf();
      if (!file) {
        std::cerr << "tavo-standin-services: cannot read " << argv[index + 1] << '\n';
        return 2;
      }
      options.update_manifest = text.str();
    } else {
      std::cerr << "usage: tavo-standin-services [--port N] [--update-manifest FILE]\n";
      return 2;
    }
  }

  httplib::SSLServer server(TAVO_STANDIN_CERT_FILE, TAVO_STANDIN_KEY_FILE);
  if (!server.is_valid()) {
    std::cerr << "tavo-standin-services: cannot load " << TAVO_STANDIN_CERT_FILE << '\n';
    return 1;
  }
  tavo::standin::WebAppService service(std::move(options));
  service.mount(server);
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::cout << request.method << ' ' << request.path << ' ' << response.status << std::endl;
  });
  running_server = &server;
  std::signal(SIGINT, [](int) { running_server->stop(); });
  std::signal(SIGTERM, [](int) { running_server->stop(); });
  std::cout << "web application service stand-in on https://127.0.0.1:" << port << " (sign in with "
            << tavo::standin::WebAppService::kDemoEmail << " / " << tavo::standin::WebAppService::kDemoPassword << ")"
            << std::endl;
  if (!server.listen("127.0.0.1", port)) {
    std::cerr << "tavo-standin-services: cannot listen on 127.0.0.1:" << port << '\n';
    return 1;
  }
  return 0;
}
