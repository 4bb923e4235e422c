#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tavo::standin {

// One application package the stand-in hands out.
struct Package {
  std::string version;
  std::string bytes;
};

// The packages the build makes (apps/): disk images of the Codex and Claude Desktop
// bundles and the claude command of Claude Code.
struct Packages {
  Package codex_image;
  std::string codex_bundle_name;  // the bundle inside the image, "Codex" or "ChatGPT"
  Package claude_desktop_image;
  Package claude_code;
};

// Reads <folder>/index.json and the files it names.
Result<Packages> load_packages(const std::filesystem::path& folder);

// The maker's distribution endpoints as the installs reach them: the Codex manifest on
// the portal and on the Codex mirror, the Claude Desktop mirror, and Claude Code's
// package registry answer and install script. Each hands out a stand-in package.
class Distribution {
 public:
  struct Origins {
    std::string codex_mirror;
    std::string claude_desktop_mirror;
  };

  Distribution(Packages packages, Origins origins);

  // The Codex distribution manifest at "/api/client/codex-distribution".
  void mount_portal(httplib::Server& server) const;
  // The same manifest at "/latest/manifest" and the disk image it names.
  void mount_codex_mirror(httplib::Server& server) const;
  // The manifest at "/latest/manifest" and the disk image at "/latest/mac".
  void mount_claude_desktop_mirror(httplib::Server& server) const;
  // The registry's newest version under `registry_path` ("/@anthropic-ai/claude-code/latest"
  // below it) and the install script at `script_path`.
  void mount_claude_code(httplib::Server& server, const std::string& registry_path, const std::string& script_path) const;

  // What the web application service tells the page of the Claude Desktop mirror's package.
  nlohmann::json claude_mirror_answer() const;
  // The install script: it writes the claude command into ~/.local/bin of whoever runs it.
  std::string claude_code_install_script() const;

 private:
  std::string codex_image_path() const;
  nlohmann::json codex_manifest() const;
  nlohmann::json claude_desktop_manifest() const;

  Packages packages_;
  Origins origins_;
};

}  // namespace tavo::standin
