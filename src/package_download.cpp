/*
 * Streams an HTTPS download into a file while hashing it, and turns byte counts into sparse
 * progress reports. download() gives platform::https::perform two callbacks that share its locals:
 * on_head checks the status and only then creates the output file, and on_body writes each chunk,
 * feeds the SHA-256 stream and counts bytes. A failure recorded by a callback takes precedence
 * over perform's own error. ProgressPacer reports only when the percent, or the received /
 * kMebibyte count, changes. TemporaryPackage deletes its file when destroyed unless kept.
 */
#include "package_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/os_error.h"
#include "platform/sha256.h"
#include "platform/url.h"

namespace tavo::package_download {
namespace {

// Owns the descriptor opened in on_head and closes it when download() returns; copying is deleted
// so the descriptor is closed only once.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes every byte; the system's error text on failure.
  std::optional<std::string> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return platform::last_os_error_text();
      }
      // A short write advances past what was written, and the loop sends the rest.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<Package, Failure> download(const Request& request) {
  namespace https = platform::https;
  std::optional<Failure> failure;
  std::unique_ptr<OutputFile> file;
  platform::Sha256Stream digest;
  Package package;

  https::Request get;
  get.url = request.url;
  get.connect_timeout = request.connect_timeout;
  get.read_timeout = request.read_timeout;
  get.total_timeout = request.total_timeout;
  get.proxy = request.proxy;
  get.on_head = [&](const https::Response& head) {
    if (!request.accepts_status(head.status)) {
      failure = Failure{Failure::Kind::Status, platform::http_status_error_text(head.status, request.url)};
      return false;
    }
    // Opened only after the status is accepted, so a refused response creates no file; O_TRUNC
    // makes an existing file start again from zero.
    const int fd = ::open(request.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = Failure{Failure::Kind::CreateFile, platform::last_os_error_text()};
      return false;
    }
    file = std::make_unique<OutputFile>(fd);
    package.content_length = head.content_length;
    if (request.on_started) request.on_started(head.content_length);
    return true;
  };
  get.on_body = [&](std::string_view chunk) {
    // The chunk is written before it is hashed and counted, so the digest and `received` cover
    // only bytes that reached the file.
    if (auto error = file->write_all(chunk)) {
      failure = Failure{Failure::Kind::Write, std::move(*error)};
      return false;
    }
    digest.update(chunk);
    package.received += chunk.size();
    if (request.on_chunk) request.on_chunk(package.received);
    return true;
  };

  auto outcome = https::perform(get);
  if (failure) return std::unexpected(std::move(*failure));
  if (!outcome) {
    // A body-phase error after the file was opened means the server answered and the transfer
    // broke (Read); any other error counts as Connect.
    const bool answered = outcome.error().phase == https::Failure::Phase::Body && file != nullptr;
    return std::unexpected(Failure{answered ? Failure::Kind::Read : Failure::Kind::Connect, outcome.error().description});
  }
  package.sha256 = digest.finish_hex();
  return package;
}

// With a known total of 1000 bytes, received 250 gives 25000 / 1000 = 25 percent; a second call
// that still yields 25 returns nothing.
std::optional<ProgressPacer::Record> ProgressPacer::after_chunk(std::uint64_t received) {
  if (!total_ || *total_ == 0) {
    const std::uint64_t mib = received / kMebibyte;
    if (last_sent_ == mib) return std::nullopt;
    last_sent_ = mib;
    return Record{std::nullopt, mib};
  }
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Above max / 100, multiplying by 100 would overflow, so the value saturates and the min below
  // caps the result at 100.
  const std::uint64_t scaled = received > kMax / 100 ? kMax : received * 100;
  const std::uint64_t percent = std::min<std::uint64_t>(scaled / *total_, 100);
  if (last_sent_ == percent) return std::nullopt;
  last_sent_ = percent;
  return Record{static_cast<std::uint8_t>(percent), received / kMebibyte};
}

TemporaryPackage::~TemporaryPackage() {
  if (kept_) return;
  std::error_code ignored;
  // Best effort: a removal error is dropped, since a destructor cannot report it.
  std::filesystem::remove(path_, ignored);
}

std::filesystem::path temporary_file(const std::string& name) {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  // Falls back when the system's temporary folder cannot be determined.
  if (error) folder = "/tmp";
  return folder / name;
}

}  // namespace tavo::package_download
