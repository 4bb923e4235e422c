#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/https.h"
#include "platform/json.h"

// Streams an installer package to a file while hashing it, so the package is never held
// whole in memory and needs no second pass to be checked. Redirects are followed to https
// addresses only.
namespace tavo::clients::package_download {

// A downloaded package in the temporary folder, <prefix><six random characters><suffix>:
// made new for its owner alone, under a name nobody can plant a link at in advance.
// Deleted when this goes out of scope, however the install ends, unless it was retained
// (a package kept for the user to open by hand).
class TemporaryPackage {
 public:
  TemporaryPackage(std::string prefix, std::string suffix) : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
  ~TemporaryPackage();
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;

  // Makes the file; called once.
  IoResult<platform::StreamFile> create();
  // Empty until the file has been made.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path retain() {
    kept_ = true;
    return path_;
  }

 private:
  std::string prefix_;
  std::string suffix_;
  std::filesystem::path path_;
  bool kept_ = false;
};

struct Request {
  std::string url;
  TemporaryPackage& file;  // made once the status is accepted
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  platform::https::ProxyPolicy proxy = platform::https::ProxyPolicy::Environment;
  // Statuses that carry the package; any other ends the download before the file exists.
  std::function<bool(long status)> accepts_status;
  // The size the progress is measured against; none: the server's announced length.
  std::optional<std::uint64_t> expected_total;
  // The file has been created: the total, before the first chunk.
  std::function<void(std::optional<std::uint64_t> total)> on_started;
  // After a chunk has been received (writing and hashing follow on threads of their own),
  // when ProgressPacer says a record is due.
  std::function<void(std::optional<std::uint8_t> percent, std::uint64_t received_mib, std::uint64_t received,
                     std::optional<std::uint64_t> total)>
      on_progress;
};

struct Failure {
  enum class Kind { Client, Connect, Status, CreateFile, Read, Write };  // Client: no HTTPS client could be made
  Kind kind;
  std::string detail;  // the client's, the status's or the system's error text
};

struct Package {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // the expected total, else the announced length
  std::string sha256;  // 64 lower-case hexadecimal digits
};

std::expected<Package, Failure> download(const Request& request);

// Which progress record a chunk deserves: the whole percent when the size is known and
// not 0 (sent when it differs from the last one sent; the first chunk always sends), and
// for an unknown size a record without percent each time another whole MiB has arrived.
class ProgressPacer {
 public:
  struct Record {
    std::optional<std::uint8_t> percent;  // none: size unknown
    std::uint64_t received_mib = 0;
  };

  explicit ProgressPacer(std::optional<std::uint64_t> total) : total_(total) {}
  std::optional<Record> after_chunk(std::uint64_t received);

 private:
  std::optional<std::uint64_t> total_;
  std::optional<std::uint64_t> last_sent_;
};

inline constexpr std::uint64_t kMebibyte = 1'048'576;

// The progress record of a package install, every key always written: stage, percent,
// detail, downloadedBytes, totalBytes, installPath (null until a bundle is installed).
json::Ordered progress_record(std::string_view stage, std::optional<std::uint8_t> percent, std::string_view detail,
                              std::uint64_t downloaded, std::optional<std::uint64_t> total,
                              std::optional<std::string> install_path = std::nullopt);

// The temporary folder as the system reports it.
std::filesystem::path temporary_folder();

}  // namespace tavo::clients::package_download
