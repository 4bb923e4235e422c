#include "fakes/bundles.h"

#include "fakes/temp_home.h"

namespace tavo::testing {

void write_bundle(const std::filesystem::path& app, const std::string& identifier, const std::string& version) {
  write_text(app / "Contents/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>App</string>
	<key>CFBundleIdentifier</key>
	<string>)" + identifier + R"(</string>
	<key>CFBundleShortVersionString</key>
	<string>)" + version + R"(</string>
</dict>
</plist>
)");
}

std::filesystem::path standin(const std::string& name) { return std::filesystem::path(TAVO_BUILD_DIR) / "standins" / name; }

}  // namespace tavo::testing
