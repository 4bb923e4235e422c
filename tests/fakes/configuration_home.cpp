#include "fakes/configuration_home.h"

#include "commands/command.h"
#include "configuration/session_key.h"
#include "core/change_lock.h"
#include "fakes/bundles.h"

namespace tavo::testing {
namespace {

Context configuration_context() {
  Context context;
  context.tools.set("launchctl", standin("launchctl").string());
  context.settings.workbench_relay_api_base = kWorkbenchRelayBase;
  return context;
}

}  // namespace

ConfigurationHome::ConfigurationHome() : context_(configuration_context()) {}

commands::Answer ConfigurationHome::call(const std::string& name, json::Value args) {
  const commands::CommandDefinition* command = table_.find(name);
  // An unknown name becomes a failed answer, never an exception, so tests can assert on the answer
  // text.
  if (command == nullptr) return fail("Command " + name + " not found");
  const commands::ArgReader reader(name, args, nullptr);
  commands::Invocation invocation{name, state, runtime_, nullptr, reader};
  return command->work(invocation);
}

std::optional<std::string> ConfigurationHome::session_key() const {
  auto value = configuration::read_user_environment(configuration::kSessionKeyName);
  // A failed read becomes the text "<unreadable>", so a test comparing against an expected key
  // fails visibly instead of mistaking the error for a missing key.
  return value ? *value : std::optional<std::string>("<unreadable>");
}

void ConfigurationHome::set_session_key(const std::optional<std::string>& value) const {
  (void)configuration::persist_user_environment(value);
}

std::map<std::string, std::string> ConfigurationHome::snapshot() const { return home_files(home_.path()); }

std::map<std::string, std::string> home_files(const std::filesystem::path& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), home).string();
    if (relative.contains("/Backups/") || relative.contains("launchctl-standin") ||
        entry.path().filename() == core::kClientChangeLockFile) {
      continue;
    }
    // Files are keyed by path relative to the HOME, so snapshots of two HOMEs compare equal, and
    // std::map keeps the paths sorted for stable diffs.
    files[relative] = read_text(entry.path());
  }
  return files;
}

json::Value client_config_input(const std::string& tool, const std::string& base, const std::string& model) {
  return {{"input", {{"apiKey", "sk-relay-123456"}, {"tool", tool}, {"config", {{"baseUrl", base}, {"model", model}}}}}};
}

}  // namespace tavo::testing
