/*
 * Checks for self-updates and installs them. check() validates the built-in key and the current
 * version, fetches the manifest over HTTPS and offers it only when its version is newer.
 * download_and_install() lets one install run at a time, repeats the check and calls install().
 * install() streams the package into a temporary file beside the executable, emitting Started,
 * Progress and Finished events, verifies the minisign signature over the whole file, and only then
 * renames the file over the executable.
 */
#include "shell/update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/file_io.h"
#include "platform/https.h"
#include "platform/os_error.h"
#include "shell/update/minisign.h"
#include "shell/update/semver.h"

namespace tavo::shell {
namespace {

using namespace std::chrono_literals;
namespace https = platform::https;

// A transfer that delivers less than a byte per second for this long is given up. The
// page gives an attempt up after the same pause without events, so an attempt it gave up
// on ends here as a failure too, and never installs later.
constexpr auto kStallTimeout = 30s;

// The package being downloaded: a temporary sibling of the executable (so the final
// rename is atomic), removed unless it was installed.
class PackageFile {
 public:
  static Result<PackageFile> create_beside(const std::filesystem::path& executable) {
    // For "/opt/app/tavo" the pattern is "/opt/app/.tavo.update-XXXXXX". mkostemp fills in the X's
    // in place, so the edited pattern is the file's path; O_CLOEXEC keeps the descriptor out of
    // processes the program starts.
    std::string pattern = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail("the update could not be installed: " + platform::last_os_error_text());
    return PackageFile(fd, pattern);
  }
  PackageFile(PackageFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
    // path_ is cleared only after a successful rename, so every other ending removes the temporary
    // file.
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool append(std::string_view bytes) { return platform::write_all(fd_, bytes).has_value(); }

  // Gives the package the executable's permissions and renames it over the executable.
  Status replace(const std::filesystem::path& executable) {
    struct stat current {};
    // The mask keeps only the permission bits; when the executable cannot be stat'ed, 0755 is
    // used.
    const mode_t mode = ::stat(executable.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    // The fsync puts the data on disk before the executable's name is made to point at it.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return fail(platform::last_os_error_text());
    ::close(std::exchange(fd_, -1));
    if (::rename(path_.c_str(), executable.c_str()) != 0) return fail(platform::last_os_error_text());
    // Cleared at once so that the destructor does not unlink the file that is now the executable.
    path_.clear();
    // Syncing the folder makes the rename itself durable. A failure here is reported even though
    // the new executable is already in place.
    if (auto synced = platform::sync_folder(executable.parent_path()); !synced) return fail(synced.error().message);
    return {};
  }

  const std::string& path() const { return path_; }

 private:
  PackageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

Result<minisign::PublicKey> update_key(const std::string& encoded) {
  auto key = minisign::PublicKey::from_encoded_file(encoded);
  if (!key) return fail("the update public key is not a valid minisign public key");
  return key;
}

// Clears the install flag however the install ends.
class InstallingGuard {
 public:
  explicit InstallingGuard(std::atomic<bool>& flag) : flag_(flag) {}
  // Runs on every return from download_and_install, including early failures in check() or
  // install().
  ~InstallingGuard() { flag_ = false; }

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

json::Ordered UpdateOffer::to_json() const {
  return json::Ordered{{"version", manifest.version},
                       {"currentVersion", current_version},
                       {"notes", manifest.notes},
                       {"date", manifest.date ? json::Ordered(*manifest.date) : json::Ordered(nullptr)}};
}

json::Ordered DownloadEvent::to_json() const {
  switch (kind) {
    case Kind::Started:
      return {{"event", "Started"},
              {"data", {{"contentLength", content_length ? json::Ordered(*content_length) : json::Ordered(nullptr)}}}};
    case Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
    case Kind::Finished:
      break;
  }
  // Kind::Finished breaks out of the switch and is built here.
  return {{"event", "Finished"}, {"data", json::Ordered::object()}};
}

Updater::Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path executable,
                 std::chrono::seconds stall_timeout)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)),
      stall_timeout_(stall_timeout) {}

Result<std::optional<UpdateOffer>> Updater::check() const {
  TAVO_RETURN_IF_ERROR(update_key(settings_.public_key));
  TAVO_ASSIGN_OR_RETURN(const SemVer current, SemVer::parse(current_version_));
  if (!settings_.endpoint.starts_with("https://")) return fail("the update endpoint is not an HTTPS address");

  auto response = https::perform({.url = settings_.endpoint,
                                  .headers = {{"Accept", "application/json"}},
                                  .connect_timeout = 10s,
                                  .total_timeout = 30s,
                                  .redirects = https::Redirects::HttpsOnly});
  if (!response) return fail("could not fetch the update manifest: " + response.error().description);
  // 204 means no update is available, which gives an empty offer rather than a failure.
  if (response->status == 204) return std::optional<UpdateOffer>();
  if (response->status != 200) {
    return fail("the update server answered status " + std::to_string(response->status));
  }
  auto manifest = UpdateManifest::parse(response->body);
  if (!manifest) return fail("the update manifest is invalid: " + manifest.error());
  // Dereferencing is sound here because UpdateManifest::parse already rejected unparseable
  // versions. An equal version is not offered: with current 1.2.0, neither 1.2.0 nor 1.2.0-rc.1 is
  // newer.
  if (*SemVer::parse(manifest->version) <= current) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(UpdateOffer{current_version_, std::move(*manifest)});
}

Status Updater::download_and_install(const std::function<void(const DownloadEvent&)>& on_event) {
  // exchange sets the flag and returns its old value in one step, so a concurrent second call sees
  // true and fails before creating a guard that would clear the first call's flag.
  if (installing_.exchange(true)) return fail("an update is already being downloaded and installed");
  InstallingGuard guard(installing_);
  // The manifest is fetched again, so the installed package is the one the current manifest names
  // and signs.
  TAVO_ASSIGN_OR_RETURN(const auto offer, check());
  if (!offer) return fail("no newer version is offered");
  return install(*offer, on_event);
}

Status Updater::install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event) const {
  TAVO_ASSIGN_OR_RETURN(const auto key, update_key(settings_.public_key));
  TAVO_ASSIGN_OR_RETURN(auto package, PackageFile::create_beside(executable_));

  bool write_failed = false;
  https::Request request{.url = offer.manifest.url,
                         .connect_timeout = 10s,
                         .read_timeout = stall_timeout_,
                         .redirects = https::Redirects::HttpsOnly};
  request.on_head = [&](const https::Response& head) {
    // Returning false refuses the head and stops the transfer before any body is written.
    if (head.status != 200) return false;
    on_event(DownloadEvent{DownloadEvent::Kind::Started, head.content_length});
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    if (!package.append(chunk)) {
      write_failed = true;
      return false;
    }
    on_event(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    return true;
  };
  auto response = https::perform(request);
  // A refused head stops the transfer; its status comes back with the failure.
  if (!response && response.error().status != 0 && response.error().status != 200) {
    return fail("the update server answered status " + std::to_string(response.error().status));
  }
  // Checked before the generic failure because a refused chunk also makes perform fail.
  if (write_failed) return fail("the update could not be installed: " + platform::last_os_error_text());
  if (!response) return fail("the update package could not be downloaded: " + response.error().description);
  on_event(DownloadEvent{DownloadEvent::Kind::Finished});

  // The signature is checked against the file as read back from disk, so it covers exactly the
  // bytes that are renamed into place.
  auto bytes = platform::read_file(package.path());
  if (!bytes) return fail("the update could not be installed: " + bytes.error().message);
  if (auto verified = minisign::verify(key, offer.manifest.signature, *bytes); !verified) {
    return fail("the update package's signature is not valid: " + verified.error());
  }
  if (auto replaced = package.replace(executable_); !replaced) {
    return fail("the update could not be installed: " + replaced.error());
  }
  return {};
}

}  // namespace tavo::shell
