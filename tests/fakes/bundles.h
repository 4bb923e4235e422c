#pragma once

#include <filesystem>
#include <string>

namespace tavo::testing {

// An application bundle folder whose Contents/Info.plist (XML) names the identifier and
// short version.
void write_bundle(const std::filesystem::path& app, const std::string& identifier, const std::string& version);

// Signs the bundle as the codesign stand-in checks it (any later change breaks it).
void sign_bundle(const std::filesystem::path& app);

// A disk image, as the hdiutil stand-in attaches it, of the folder's content.
void write_disk_image(const std::filesystem::path& image, const std::filesystem::path& root);

// The stand-in program built into build/standins/<name>.
std::filesystem::path standin(const std::string& name);

}  // namespace tavo::testing
