/*
 * Installs an app bundle from a disk image into the user's Applications folder. It attaches the
 * image read-only at a fresh mount folder, finds <app_name>.app and copies it with ditto into a
 * hidden staging folder. After verification, the current app is renamed aside and the staged copy
 * renamed into place. A Variant supplies the names, ditto options, verifiers, cleanup strictness
 * and every failure text. The context's stop signal is checked after each long step, and once the
 * attach succeeds, detach runs however the install ends.
 */
#include "clients/disk_image_install.h"

#include <unistd.h>

#include <chrono>

#include "clients/package_download.h"
#include "context.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavo::clients::disk_image {
namespace {

namespace fs = std::filesystem;

// An error while checking counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The system's error text when an existing tree cannot be removed.
std::optional<std::string> remove_if_present(const fs::path& path) {
  if (!path_exists(path)) return std::nullopt;
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return platform::os_error_text(error);
  return std::nullopt;
}

// The process id plus wall-clock nanoseconds keep the name distinct between processes and between
// calls. The count is clamped at 0 for a clock set before the epoch.
fs::path mount_folder(const Variant& variant) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return package_download::temporary_folder() /
         (variant.mount_name_prefix + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds));
}

// Searches only the top level of the mount, comparing lossily decoded names. An iteration error
// ends the search, which then reports the bundle as not found.
Result<fs::path> find_source_bundle(const fs::path& mount, const Variant& variant) {
  std::error_code error;
  fs::directory_iterator entries(mount, error);
  if (error) return fail(variant.listing_failed + platform::os_error_text(error));
  const std::string wanted = variant.app_name + ".app";
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (text::decode_lossy(entries->path().filename().native()) == wanted) return entries->path();
  }
  return fail(variant.bundle_not_found);
}

bool stopping() { return context().stopping().raised(); }

// What the stop leaves of a copy under way: nothing.
std::unexpected<std::string> abandon(const fs::path& staging) {
  remove_quietly(staging);
  return platform::fail_stopped();
}

// Staging and previous are hidden siblings of the target in the same folder, so each rename stays
// within one folder. Leftovers of an earlier attempt are removed first, each removal with its own
// failure text.
Result<fs::path> copy_and_swap(const fs::path& mount, const fs::path& applications, const Variant& variant) {
  TAVO_ASSIGN_OR_RETURN(const fs::path source, find_source_bundle(mount, variant));
  if (variant.verify_source) TAVO_RETURN_IF_ERROR(variant.verify_source(source));

  const fs::path target = applications / (variant.app_name + ".app");
  const fs::path staging = applications / ("." + variant.app_name + ".app.tavo-staging");
  const fs::path previous = applications / ("." + variant.app_name + ".app.tavo-previous");
  if (auto error = remove_if_present(staging)) return fail(variant.staging_cleanup_failed(staging, *error));
  if (auto error = remove_if_present(previous)) return fail(variant.previous_cleanup_failed(previous, *error));

  auto ditto_args = variant.ditto_options;
  ditto_args.push_back(text::display_path(source));
  ditto_args.push_back(text::display_path(staging));
  const auto copied = run_tool_succeeds(platform::tools::kDitto, std::move(ditto_args));
  // A stop during ditto takes priority over its result, and the partial staging copy is removed.
  if (stopping()) return abandon(staging);
  if (!copied) return fail(variant.copy_not_started + copied.error());
  if (!*copied) {
    // Staging kept here is removed by remove_if_present at the start of the next attempt.
    if (!variant.keep_staging_after_failed_copy) remove_quietly(staging);
    return fail(variant.copy_failed);
  }
  const Status verified = variant.verify_staging(staging);
  if (stopping()) return abandon(staging);
  TAVO_RETURN_IF_ERROR(verified);

  // The swap is finished once begun, even by an exit that cannot wait for the rest.
  const auto swap = context().stopping().begin_step();
  // No rename has happened yet when the step is refused, so dropping staging leaves the current
  // app untouched.
  if (!swap) return abandon(staging);
  std::error_code error;
  // An existing app is moved to previous first. If that fails, the current app stays in place
  // alongside the staging copy.
  if (path_exists(target)) {
    fs::rename(target, previous, error);
    if (error) return fail(variant.backup_failed + platform::os_error_text(error));
  }
  fs::rename(staging, target, error);
  // A failed swap moves the backup back, restoring the old app, and discards the staging copy.
  if (error) {
    if (path_exists(previous)) {
      std::error_code ignored;
      fs::rename(previous, target, ignored);
    }
    remove_quietly(staging);
    return fail(variant.swap_failed + platform::os_error_text(error));
  }
  // Lenient variants drop the backup silently. Strict ones report a failed removal, although the
  // new app is already in place.
  if (!variant.strict_cleanup) {
    remove_quietly(previous);
  } else if (auto removal = remove_if_present(previous)) {
    return fail(variant.previous_removal_failed + *removal);
  }
  return target;
}

// Starts a tool in a process group of its own, its output discarded.
Result<platform::Child> start_tool(std::string_view tool, std::vector<std::string> args) {
  auto spec = context().tools.command(tool, std::move(args));
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  spec.new_process_group = true;
  return platform::spawn(spec);
}

// Cleans up after the install, whatever ended it: the exit does not cut this short.
Result<bool> run_cleanup_tool(std::string_view tool, std::vector<std::string> args) {
  TAVO_ASSIGN_OR_RETURN(auto child, start_tool(tool, std::move(args)));
  TAVO_ASSIGN_OR_RETURN(const auto status, child.wait());
  return status.success();
}

// Unmounts and removes the mount folder; the answer replaces `result` only where a strict
// variant reports the detach.
Result<fs::path> detach(const fs::path& mount, Result<fs::path> result, const Variant& variant) {
  // Lenient variants, and any stop, force the detach, ignore its outcome and return `result`
  // unchanged. For strict variants, a detach that cannot start replaces any result, and a failed
  // detach replaces only a success.
  const std::string mount_text = text::display_path(mount);
  if (!variant.strict_cleanup || stopping()) {
    (void)run_cleanup_tool(platform::tools::kHdiutil, {"detach", "-force", mount_text});
    remove_quietly(mount);
    return result;
  }
  auto detached = run_cleanup_tool(platform::tools::kHdiutil, {"detach", mount_text});
  if (!detached) return fail(variant.detach_not_started + detached.error());
  remove_quietly(mount);
  if (!*detached && result) return fail(variant.detach_failed_after_install);
  return result;
}

}  // namespace

// Fails only when the tool cannot start, or with fail_stopped when a stop interrupts the wait.
// Otherwise the answer is whether the tool exited successfully.
Result<bool> run_tool_succeeds(std::string_view tool, std::vector<std::string> args) {
  TAVO_ASSIGN_OR_RETURN(auto child, start_tool(tool, std::move(args)));
  TAVO_ASSIGN_OR_RETURN(const auto status, platform::wait_unless_stopped(child));
  if (!status) return platform::fail_stopped();
  return status->success();
}

// Creates Applications under HOME if missing, then a fresh mount folder. The attach comes next,
// and any failure before it returns without touching the image.
Result<fs::path> install(const fs::path& image, const Variant& variant) {
  const auto home = platform::home_only();
  if (!home) return fail(variant.missing_home);
  const fs::path applications = *home / "Applications";
  std::error_code error;
  if (fs::create_directories(applications, error); error) {
    return fail("创建用户 Applications 目录失败：" + platform::os_error_text(error));
  }
  const fs::path mount = mount_folder(variant);
  if (fs::create_directories(mount, error); error) return fail(variant.mount_folder_failed + platform::os_error_text(error));
  if (variant.before_attach) variant.before_attach();

  auto attached = run_tool_succeeds(platform::tools::kHdiutil, {"attach", "-nobrowse", "-readonly", "-mountpoint",
                                                               text::display_path(mount), text::display_path(image)});
  // After a stop the mount folder is detached and removed whatever the attach reported.
  if (stopping()) return detach(mount, platform::fail_stopped(), variant);
  if (!attached) return fail(variant.attach_not_started + attached.error());
  // A failed attach mounted nothing, so only the empty folder is removed.
  if (!*attached) {
    remove_quietly(mount);
    return fail(variant.attach_failed);
  }
  // Detach runs whether copy_and_swap succeeded or failed, and its answer becomes the install's.
  return detach(mount, copy_and_swap(mount, applications, variant), variant);
}

}  // namespace tavo::clients::disk_image
