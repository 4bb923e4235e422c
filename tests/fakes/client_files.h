#pragma once

#include <filesystem>
#include <string>

#include "core/model.h"

namespace tavo::testing {

// Client paths inside a test folder: the config file at `config`, backups beside it.
ClientPaths paths_in(const std::filesystem::path& root, const std::string& config);

// A sound relay profile: base with trailing slashes, two models, the first chosen.
core::ServiceProfile relay_profile();

}  // namespace tavo::testing
