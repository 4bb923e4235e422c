#pragma once

#include <filesystem>
#include <string>

namespace tavo::testing {

// An application bundle folder whose Contents/Info.plist (XML) names the identifier and
// short version.
void write_bundle(const std::filesystem::path& app, const std::string& identifier, const std::string& version);

// The stand-in program built into build/standins/<name>.
std::filesystem::path standin(const std::string& name);

}  // namespace tavo::testing
