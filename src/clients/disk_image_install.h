#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// Installs an application bundle from a disk image into <HOME>/Applications without
// administrator rights: mount read-only in a private folder, copy into a hidden staging
// bundle beside the target, verify it, swap it in through a hidden copy of the previous
// version (restored when the swap fails), unmount. The Codex and Claude Desktop installs
// share these steps and differ only as their Variant says.
namespace tavo::clients::disk_image {

struct Variant {
  std::string app_name;           // "<app_name>.app" is looked for at the image's root
  std::string mount_name_prefix;  // "tavo-codex-mount-": pid and nanoseconds follow

  // Both installs check the bundle they are about to place; Claude Desktop checks the
  // image's own bundle first too.
  std::function<Status(const std::filesystem::path& bundle)> verify_source;  // may be empty
  std::function<Status(const std::filesystem::path& staging)> verify_staging;
  std::vector<std::string> ditto_options;
  bool keep_staging_after_failed_copy = false;
  // Codex reports a failed or unstartable detach and a failed removal of the previous
  // copy; Claude Desktop forces the detach and ignores both.
  bool strict_cleanup = false;

  // The error texts; "…: {}" prefixes take the system's error text after them.
  std::string missing_home;
  std::string mount_folder_failed;           // prefix
  std::string attach_not_started;            // prefix
  std::string attach_failed;
  std::string listing_failed;                // prefix
  std::string bundle_not_found;
  std::function<std::string(const std::filesystem::path& leftover, std::string_view error)> staging_cleanup_failed;
  std::function<std::string(const std::filesystem::path& leftover, std::string_view error)> previous_cleanup_failed;
  std::string copy_not_started;              // prefix
  std::string copy_failed;
  std::string backup_failed;                 // prefix
  std::string swap_failed;                   // prefix
  std::string previous_removal_failed;       // prefix (strict_cleanup)
  std::string detach_not_started;            // prefix (strict_cleanup)
  std::string detach_failed_after_install;   // (strict_cleanup)

  // Sent once before the image is attached (Codex only); may be empty.
  std::function<void()> before_attach;
};

// The installed bundle's path, or the variant's error text.
Result<std::filesystem::path> install(const std::filesystem::path& image, const Variant& variant);

// Runs a tool with its output discarded; the system's text when it cannot be started.
// The exit's stop signal ends it: the answer is then platform::kStoppedText.
Result<bool> run_tool_succeeds(std::string_view tool, std::vector<std::string> args);

}  // namespace tavo::clients::disk_image
