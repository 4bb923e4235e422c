/*
 * Builds test inputs: client paths rooted in a test folder, and one fixed relay profile.
 */
#include "fakes/client_files.h"

namespace tavo::testing {

ClientPaths paths_in(const std::filesystem::path& root, const std::string& config) {
  // The backups folder sits beside the config file under the same root, and the third member is
  // left empty.
  return ClientPaths{root / config, root / "backups", {}};
}

core::ServiceProfile relay_profile() {
  return core::ServiceProfile{"https://relay.example/v1//", "sk-relay-123456789", {"gpt-5", "gpt-5-mini"}, "gpt-5"};
}

}  // namespace tavo::testing
