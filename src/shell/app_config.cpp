/*
 * Builds the fixed AppConfig from Settings. It copies names and identifiers, parses the version,
 * composes the page's content security policy and draws a default window icon in memory. Parsing
 * the version is the only step that can fail, and its error is returned unchanged through
 * TAVO_ASSIGN_OR_RETURN.
 */
#include "shell/app_config.h"

#include <algorithm>

namespace tavo::shell {
namespace {

// The shell's inter-process origin in its plain-HTTP form, as the policy names it.
constexpr const char* kIpcOrigin = "http://ipc.localhost";

// A rounded square in the brand's blue on a transparent ground.
std::vector<std::uint8_t> default_window_icon() {
  std::vector<std::uint8_t> pixels(kWindowIconSide * kWindowIconSide * 4, 0);
  constexpr int kInset = 2;
  constexpr int kRadius = 7;
  for (int y = 0; y < kWindowIconSide; ++y) {
    for (int x = 0; x < kWindowIconSide; ++x) {
      // dx and dy measure how far the pixel lies beyond the rectangle shrunk by inset plus radius;
      // inside it both are 0, so only the corners get rounded.
      const int dx = std::max({kInset + kRadius - x, x - (kWindowIconSide - 1 - kInset - kRadius), 0});
      const int dy = std::max({kInset + kRadius - y, y - (kWindowIconSide - 1 - kInset - kRadius), 0});
      if (dx * dx + dy * dy > kRadius * kRadius) continue;
      if (x < kInset || y < kInset || x >= kWindowIconSide - kInset || y >= kWindowIconSide - kInset) continue;
      // Four bytes per pixel in row-major order, with alpha 0xff making the pixel opaque.
      std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * kWindowIconSide + x) * 4)];
      pixel[0] = 0x25;
      pixel[1] = 0x63;
      pixel[2] = 0xeb;
      pixel[3] = 0xff;
    }
  }
  return pixels;
}

}  // namespace

std::string content_security_policy(const Settings& settings) {
  // The IPC origin is allowed next to the ipc: scheme, and images and connections may reach any
  // HTTPS host.
  return "default-src 'self'; style-src 'self' 'unsafe-inline' " + settings.web_font_stylesheet_origin +
         "; font-src 'self' " + settings.web_font_files_origin + "; img-src 'self' asset: https:; connect-src ipc: " +
         kIpcOrigin + " https:";
}

Result<AppConfig> build_app_config(const Settings& settings) {
  AppConfig config;
  config.product_name = settings.product_name;
  config.version = settings.app_version;
  TAVO_ASSIGN_OR_RETURN(config.parsed_version, SemVer::parse(settings.app_version));
  config.identifier = settings.app_identifier;
  config.description = settings.product_name;
  config.window.title = settings.product_name;
  config.content_security_policy = content_security_policy(settings);
  config.bundle_icons = {"icons/macos/32x32.png", "icons/macos/128x128.png", "icons/macos/128x128@2x.png",
                         "icons/macos/icon.icns"};
  config.window_icon_rgba = default_window_icon();
  config.updater = {settings.update_endpoint, settings.update_public_key};
  return config;
}

}  // namespace tavo::shell
