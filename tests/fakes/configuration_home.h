#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/event_loop.h"
#include "commands/runtime.h"
#include "context.h"
#include "fakes/temp_home.h"
#include "platform/json.h"

namespace tavo::testing {

// The relay base that tests configure as the workbench's.
inline constexpr const char* kWorkbenchRelayBase = "https://workbench-relay.test/v1";

// A temporary HOME where the configuration commands run for real, through the real
// command table against one AppState, with the launchctl stand-in keeping the session
// key under that HOME.
class ConfigurationHome {
 public:
  ConfigurationHome();

  // Runs a synchronous command on this thread, as the shell's handler does.
  commands::Answer call(const std::string& name, json::Value args = json::Value::object());

  std::filesystem::path codex_config() const { return home_.path() / ".codex/config.toml"; }
  std::filesystem::path workbuddy_config() const { return home_.path() / ".workbuddy/models.json"; }
  std::filesystem::path claude_code_config() const { return home_.path() / ".claude/settings.json"; }
  std::filesystem::path state_file(const std::string& name) const { return home_.state_dir() / name; }
  const TempHome& home() const { return home_; }

  std::optional<std::string> session_key() const;
  void set_session_key(const std::optional<std::string>& value) const;

  // home_files of this HOME.
  std::map<std::string, std::string> snapshot() const;

  commands::AppState state;

 private:
  TempHome home_;
  ScopedContext context_;
  commands::EventLoop loop_;
  commands::Runtime runtime_{loop_, 1, 1};
  commands::CommandTable table_ = commands::build_command_table();
};

// Every file under the HOME with its bytes, by relative path, except what a change
// leaves behind by design: our backup copies, the change lock and the stand-in's store.
std::map<std::string, std::string> home_files(const std::filesystem::path& home);

// An apply_client_config input for one client on a relay of our own.
json::Value client_config_input(const std::string& tool, const std::string& base = "https://relay.test/v1/",
                                const std::string& model = "gpt-5");

}  // namespace tavo::testing
