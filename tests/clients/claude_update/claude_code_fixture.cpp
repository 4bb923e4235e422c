/*
 * Sets up the fixture: two mock routes answer from `registry_` and `script_`, the mock starts, and
 * a scoped context points the registry, install script and bash tool at it. `serve_registry` and
 * `serve_script` replace those answers under the same mutex the handlers read them under.
 * `context_with` lets a test build a context with another script URL.
 */
#include "clients/claude_update/claude_code_fixture.h"

#include <fstream>

#include "platform/system_tools.h"

namespace tavo::clients::claude_update {

ClaudeCodeTest::ClaudeCodeTest() {
  // The pointer to member lets both routes share one handler body. The lock is needed because
  // requests are handled on the mock's threads while the test calls `serve_*`.
  const auto answer = [this](Served ClaudeCodeTest::*served) {
    return [this, served](const httplib::Request&, httplib::Response& response) {
      std::lock_guard guard(mutex_);
      response.status = (this->*served).status;
      response.set_content((this->*served).body, "application/octet-stream");
    };
  };
  mock_.server().Get("/registry/@anthropic-ai/claude-code/latest", answer(&ClaudeCodeTest::registry_));
  mock_.server().Get("/claude-code/install.sh", answer(&ClaudeCodeTest::script_));
  mock_.start();
  // The context is emplaced last, after the routes are registered and the mock is running, and it
  // is held for the fixture's lifetime.
  context_.emplace(context_with(script_url()));
}

Context ClaudeCodeTest::context_with(const std::string& script_url) const {
  // This starts from the telemetry fixture's base context, then pins bash to /bin/bash and points
  // both settings at the mock.
  Context context = base_context();
  context.system_root = system_.path();
  context.tools.set(std::string(platform::tools::kBash), "/bin/bash");
  context.settings.claude_code_registry_origin = registry_origin();
  context.settings.claude_code_install_script_url = script_url;
  return context;
}

void ClaudeCodeTest::serve_registry(int status, std::string body) {
  std::lock_guard guard(mutex_);
  // A route never served keeps its default of 404 with an empty body.
  registry_ = {status, std::move(body)};
}

void ClaudeCodeTest::serve_script(int status, std::string body) {
  std::lock_guard guard(mutex_);
  script_ = {status, std::move(body)};
}

std::filesystem::path ClaudeCodeTest::install_fake_claude(const std::string& shell_lines) const {
  const auto path = home_.path() / ".local" / "bin" / "claude";
  std::filesystem::create_directories(path.parent_path());
  testing::write_text(path, "#!/bin/sh\n" + shell_lines + "\n");
  // The file is written, then made executable, so it can run as `claude`.
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

std::string ClaudeCodeTest::script_installing_claude(const std::string& shell_lines) {
  // The generated script writes the same `#!/bin/sh` file that `install_fake_claude` does. `set
  // -e` makes any failing step fail the script, and with "echo 2.0.14" the file becomes
  // "#!/bin/sh\necho 2.0.14\n".
  return "set -e\nmkdir -p \"$HOME/.local/bin\"\n"
         "printf '#!/bin/sh\\n%s\\n' '" + shell_lines + "' > \"$HOME/.local/bin/claude\"\n"
         "chmod 755 \"$HOME/.local/bin/claude\"\n";
}

}  // namespace tavo::clients::claude_update
