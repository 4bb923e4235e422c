#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "shell/update/manifest.h"

namespace tavo::shell {

struct UpdaterSettings {
  std::string endpoint;    // the manifest's HTTPS address
  std::string public_key;  // Base64 of a minisign public-key file
};

// A newer version the manifest offers.
struct UpdateOffer {
  std::string current_version;
  UpdateManifest manifest;

  // {"version", "currentVersion", "notes", "date"} as the page receives it.
  json::Ordered to_json() const;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress

  // {"event": "Started", "data": {"contentLength": ...}} and the like.
  json::Ordered to_json() const;
};

// The shell's signed self-update service: reads the manifest, and downloads, verifies
// and installs a newer executable in place of `executable`. One install at a time.
class Updater {
 public:
  // A download that delivers less than a byte per second for `stall_timeout` is given up.
  // The page gives an attempt up after 30 seconds without events, so an attempt it gave
  // up on ends here as a failure too, and never installs later.
  Updater(UpdaterSettings settings, std::string current_version, std::filesystem::path executable,
          std::chrono::seconds stall_timeout = std::chrono::seconds(30));

  // None when the manifest offers no newer version.
  Result<std::optional<UpdateOffer>> check() const;

  // Checks again, downloads the offered package (events in order: Started, Progress per
  // piece, Finished), verifies its signature and atomically replaces the executable.
  // Nothing is replaced unless the signature verifies.
  Status download_and_install(const std::function<void(const DownloadEvent&)>& on_event);

 private:
  Status install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event) const;

  UpdaterSettings settings_;
  std::string current_version_;
  std::filesystem::path executable_;
  std::chrono::seconds stall_timeout_;
  std::atomic<bool> installing_{false};
};

}  // namespace tavo::shell
