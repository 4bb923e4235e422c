#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/window_control.h"
#include "platform/result.h"
#include "settings.h"
#include "shell/update/semver.h"
#include "shell/update/updater.h"

namespace tavo::shell {

struct WindowConfig {
  std::string label = "main";
  std::string entry = "index.html";
  std::string title;
  commands::WindowSize size = commands::kRegularSize;
  commands::WindowSize min_size = commands::kRegularMinSize;
  bool centred = true;
};

// The built-in application configuration: fixed when the program is built, made once at
// start-up and never changed.
struct AppConfig {
  std::string product_name;
  std::string version;
  SemVer parsed_version;
  std::string identifier;
  std::string package_name = "tavo-connect";
  std::string authors = "TAVO";
  std::string description;
  WindowConfig window;
  std::string content_security_policy;
  std::vector<std::string> bundle_icons;
  std::vector<std::uint8_t> window_icon_rgba;  // 32 x 32
  UpdaterSettings updater;
};

inline constexpr int kWindowIconSide = 32;

// The content security policy of the page, with the web-font service's two hosts.
std::string content_security_policy(const Settings& settings);

// Fails when the built-in version does not parse.
Result<AppConfig> build_app_config(const Settings& settings);

}  // namespace tavo::shell
