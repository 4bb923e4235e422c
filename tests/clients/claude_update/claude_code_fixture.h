#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/mock_server.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::clients::claude_update {

// A temporary HOME and system root with no Claude Code in them, the real bash, and one
// mock serving both the package registry and the vendor's install script.
class ClaudeCodeTest : public telemetry::TelemetryTest {
 private:
  // Declared before the mock, so the mock's handlers never outlive what they read.
  struct Served {
    int status = 404;
    std::string body;
  };
  mutable std::mutex mutex_;
  Served registry_;
  Served script_;

 protected:
  ClaudeCodeTest();

  // What the mock answers from now on.
  void serve_registry(int status, std::string body);
  void serve_script(int status, std::string body);

  // An executable `claude` at <HOME>/.local/bin that runs the shell lines given.
  std::filesystem::path install_fake_claude(const std::string& shell_lines) const;
  // The shell lines of an install script that puts such a `claude` in place.
  static std::string script_installing_claude(const std::string& shell_lines);

  std::string script_url() const { return mock_.origin() + "/claude-code/install.sh"; }
  std::string registry_origin() const { return mock_.origin() + "/registry"; }
  // The test's context with settings changed on top of it.
  Context context_with(const std::string& script_url) const;

  testing::TempDir system_;
  testing::MockServer mock_;

 private:
  std::optional<ScopedContext> context_;
};

}  // namespace tavo::clients::claude_update
