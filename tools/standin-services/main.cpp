// tavo-standin-services: the loopback stand-ins of the maker's services, each on the port
// of its built-in origin, until it is stopped:
//   web_app_service_origin        the web application service, the self-update manifest,
//                                 and Claude Code's registry answer and install script
//   portal_production_origin      the Codex distribution manifest
//   codex_mirror_origin           the Codex mirror: manifest and disk image
//   claude_desktop_mirror_origin  the Claude Desktop mirror: manifest and disk image
//
//   tavo-standin-services [--port N] [--update-manifest FILE]
// --port moves the web application service; --update-manifest serves that self-update
// manifest and offers its version in the ops answer.

#include <pthread.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "distribution.h"
#include "web_app_service.h"

namespace {

using nlohmann::json;

int port_of(const std::string& origin) {
  const auto colon = origin.rfind(':');
  if (colon == std::string::npos || origin.find("//") > colon) return 443;
  return std::stoi(origin.substr(colon + 1));
}

// The path of an address ("https://host:1/registry" gives "/registry"; none gives "").
std::string path_of(const std::string& url) {
  const auto authority = url.find("//");
  const auto path = url.find('/', authority == std::string::npos ? 0 : authority + 2);
  return path == std::string::npos ? "" : url.substr(path);
}

// The desktop application's release as the ops answer carries it: the version the
// self-update manifest offers, else the running one (no update).
json desktop_release(const tavo::Settings& settings, const std::optional<std::string>& update_manifest) {
  std::string latest = settings.app_version;
  if (update_manifest) {
    const json manifest = json::parse(*update_manifest, nullptr, false);
    if (manifest.is_object() && manifest.value("version", json()).is_string()) latest = manifest["version"];
  }
  return {{"latestVersion", latest},
          {"minVersion", "0.1.0"},
          {"updateNote", "修复若干问题，提升稳定性"},
          {"updateUrl", "https://www.corvel.example/download"}};
}

// One HTTPS server per port; services whose origins share a port share its server.
class Servers {
 public:
  httplib::Server& at(int port) {
    auto& server = servers_[port];
    if (!server) {
      server = std::make_unique<httplib::SSLServer>(TAVO_STANDIN_CERT_FILE, TAVO_STANDIN_KEY_FILE);
      server->set_logger([port](const httplib::Request& request, const httplib::Response& response) {
        std::cout << port << ' ' << request.method << ' ' << request.path << ' ' << response.status << std::endl;
      });
    }
    return *server;
  }

  // Binds every port, then serves them all until a SIGINT or SIGTERM arrives.
  int run() {
    for (const auto& [port, server] : servers_) {
      if (!server->is_valid()) {
        std::cerr << "tavo-standin-services: cannot load " << TAVO_STANDIN_CERT_FILE << '\n';
        return 1;
      }
      if (!server->bind_to_port("127.0.0.1", port)) {
        std::cerr << "tavo-standin-services: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
      }
    }
    // The serving threads inherit the blocked signals, so only sigwait below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::vector<std::thread> threads;
    for (const auto& entry : servers_) {
      threads.emplace_back([server = entry.second.get()] { server->listen_after_bind(); });
    }
    int received = 0;
    sigwait(&signals, &received);
    for (const auto& entry : servers_) entry.second->stop();
    for (auto& thread : threads) thread.join();
    return 0;
  }

 private:
  std::map<int, std::unique_ptr<httplib::SSLServer>> servers_;
};

}  // namespace

int main(int argc, char** argv) {
  const tavo::Settings& settings = tavo::context().settings;
  int web_app_port = port_of(settings.web_app_service_origin);
  std::optional<std::string> update_manifest;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string name = argv[index];
    if (name == "--port") {
      web_app_port = std::stoi(argv[index + 1]);
    } else if (name == "--update-manifest") {
      std::ifstream file(argv[index + 1]);
      std::ostringstream text;
      text << file.rdbuf();
      if (!file) {
        std::cerr << "tavo-standin-services: cannot read " << argv[index + 1] << '\n';
        return 2;
      }
      update_manifest = text.str();
    } else {
      std::cerr << "usage: tavo-standin-services [--port N] [--update-manifest FILE]\n";
      return 2;
    }
  }

  auto packages = tavo::standin::load_packages(TAVO_STANDIN_PACKAGES_DIR);
  if (!packages) {
    std::cerr << "tavo-standin-services: " << packages.error() << '\n';
    return 1;
  }
  const tavo::standin::Distribution distribution(
      std::move(*packages),
      {.codex_mirror = settings.codex_mirror_origin, .claude_desktop_mirror = settings.claude_desktop_mirror_origin});
  tavo::standin::WebAppService service({.relay_api_base = settings.route_relay_api_base,
                                        .update_manifest = update_manifest,
                                        .desktop_release = desktop_release(settings, update_manifest),
                                        .claude_mirror = distribution.claude_mirror_answer(),
                                        .deliver_email_code = [](const std::string& email, const std::string& code) {
                                          std::cout << "e-mail code for " << email << ": " << code << std::endl;
                                        }});

  Servers servers;
  httplib::Server& web_app = servers.at(web_app_port);
  service.mount(web_app);
  distribution.mount_claude_code(web_app, path_of(settings.claude_code_registry_origin),
                                 path_of(settings.claude_code_install_script_url));
  distribution.mount_portal(servers.at(port_of(settings.portal_production_origin)));
  distribution.mount_codex_mirror(servers.at(port_of(settings.codex_mirror_origin)));
  distribution.mount_claude_desktop_mirror(servers.at(port_of(settings.claude_desktop_mirror_origin)));

  std::cout << "stand-in services on 127.0.0.1: web application service on port " << web_app_port << " (sign in with "
            << tavo::standin::WebAppService::kDemoEmail << " / " << tavo::standin::WebAppService::kDemoPassword
            << "), portal, Codex and Claude Desktop mirrors, Claude Code registry and install script" << std::endl;
  return servers.run();
}
