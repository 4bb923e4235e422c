#include "fakes/bundles.h"

#include <gtest/gtest.h>

#include "fakes/temp_home.h"
#include "platform/process.h"

namespace tavo::testing {

void write_bundle(const std::filesystem::path& app, const std::string& identifier, const std::string& version) {
  // The executable name is always App; only the identifier and short version change from call to
  // call, and both are pasted into the XML as given.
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

namespace {

void run_standin(const std::string& name, std::vector<std::string> args) {
  auto output = platform::run({.program = standin(name).string(), .args = std::move(args)});
  ASSERT_TRUE(output && output->status.success()) << name << ": " << (output ? output->stderr_bytes : output.error());
}

}  // namespace

void sign_bundle(const std::filesystem::path& app) { run_standin("codesign", {"--sign", "-", app.string()}); }

void write_disk_image(const std::filesystem::path& image, const std::filesystem::path& root) {
  run_standin("hdiutil", {"create", "-srcfolder", root.string(), image.string()});
}

std::filesystem::path standin(const std::string& name) { return std::filesystem::path(TAVO_BUILD_DIR) / "standins" / name; }

}  // namespace tavo::testing
