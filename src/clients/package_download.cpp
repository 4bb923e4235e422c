/*
 * Downloads a package by streaming each body chunk through a two-stage block pipeline: one stage
 * appends to the temporary file, the other feeds a SHA-256 digest. ProgressPacer decides which
 * chunks produce a progress callback. The file, pipeline and pacer are created only once the
 * response head is accepted, so a refused status leaves no file. A failure recorded by a callback
 * takes precedence over the transport's own error.
 */
#include "clients/package_download.h"

#include <limits>

#include "clients/block_pipeline.h"
#include "platform/file_io.h"
#include "platform/sha256.h"
#include "platform/url.h"

namespace tavo::clients::package_download {
namespace {

// Writes of more than about 128 KiB go markedly slower into the page cache of some
// machines. 4 MiB in waiting lets the transfer run on while a stage waits for a core.
constexpr std::size_t kBlockBytes = 128 * 1024;
constexpr std::size_t kBlocks = 32;

// Setup failures mean no client could be made. A body failure after the file exists is a read
// error. Anything else, including a body failure with no file yet, is a connection failure.
Failure::Kind failure_kind(platform::https::Failure::Phase phase, bool file_created) {
  using Phase = platform::https::Failure::Phase;
  if (phase == Phase::Setup) return Failure::Kind::Client;
  return phase == Phase::Body && file_created ? Failure::Kind::Read : Failure::Kind::Connect;
}

}  // namespace

std::expected<Package, Failure> download(const Request& request) {
  namespace https = platform::https;
  std::optional<Failure> failure;
  std::optional<platform::StreamFile> file;
  platform::Sha256Stream digest;
  std::optional<ProgressPacer> pacer;
  // Writing and hashing keep pace with the transfer on threads of their own.
  std::optional<BlockPipeline> pipeline;
  Package package;

  https::Request get{.url = request.url,
                     .connect_timeout = request.connect_timeout,
                     .total_timeout = request.total_timeout,
                     .read_timeout = request.read_timeout,
                     .redirects = https::Redirects::HttpsOnly,
                     .proxy = request.proxy};
  // Returning false from on_head aborts the transfer, and the reason is kept in `failure`.
  get.on_head = [&](const https::Response& head) {
    if (!request.accepts_status(head.status)) {
      failure = Failure{Failure::Kind::Status, platform::http_status_error_text(head.status, request.url)};
      return false;
    }
    auto created = request.file.create();
    if (!created) {
      failure = Failure{Failure::Kind::CreateFile, created.error().message};
      return false;
    }
    file.emplace(std::move(*created));
    // Stages run in this order, write then hash. Both lambdas capture file and digest by
    // reference; both are declared before pipeline, so they outlive it.
    pipeline.emplace(std::vector<BlockPipeline::Stage>{
        [&](std::string_view block) -> Status {
          if (auto written = file->append(block); !written) return fail(written.error().message);
          return {};
        },
        [&](std::string_view block) -> Status {
          digest.update(block);
          return {};
        },
    }, kBlockBytes, kBlocks);
    package.total = request.expected_total ? request.expected_total : head.content_length;
    pacer.emplace(package.total);
    if (request.on_started) request.on_started(package.total);
    return true;
  };
  get.on_body = [&](std::string_view chunk) {
    // push fails once a stage has failed, and its error is reported as a Write failure that stops
    // the transfer.
    if (auto handed = pipeline->push(chunk); !handed) {
      failure = Failure{Failure::Kind::Write, handed.error()};
      return false;
    }
    package.received += chunk.size();
    if (const auto due = pacer->after_chunk(package.received); due && request.on_progress) {
      request.on_progress(due->percent, due->received_mib, package.received, package.total);
    }
    return true;
  };

  auto outcome = https::perform(get);
  // finish runs whatever happened, so pending blocks are written or their error surfaces. An
  // earlier failure keeps priority over a finish error.
  if (pipeline) {
    if (auto written = pipeline->finish(); !written && !failure) failure = Failure{Failure::Kind::Write, written.error()};
  }
  // A failure recorded by a callback is reported in place of perform's outcome.
  if (failure) return std::unexpected(std::move(*failure));
  if (!outcome) {
    return std::unexpected(Failure{failure_kind(outcome.error().phase, file.has_value()), outcome.error().description});
  }
  package.sha256 = digest.finish_hex();
  return package;
}

std::optional<ProgressPacer::Record> ProgressPacer::after_chunk(std::uint64_t received) {
  // With an unknown or zero total, a record comes for each newly reached whole MiB. For example,
  // received 3.5 MiB after 2.9 MiB gives mib 3 once.
  if (!total_ || *total_ == 0) {
    const std::uint64_t mib = received / kMebibyte;
    if (last_sent_ == mib) return std::nullopt;
    last_sent_ = mib;
    return Record{std::nullopt, mib};
  }
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // received × 100 saturates instead of wrapping: above max/100 it clamps to max, and the percent
  // then clamps to 100.
  const std::uint64_t scaled = received > kMax / 100 ? kMax : received * 100;
  // Example: 52 428 800 of 104 857 600 bytes gives 5 242 880 000 / 104 857 600 = 50.
  const std::uint64_t percent = std::min<std::uint64_t>(scaled / *total_, 100);
  // last_sent_ starts empty, so the first chunk always produces a record, even at 0 %.
  if (last_sent_ == percent) return std::nullopt;
  last_sent_ = percent;
  return Record{static_cast<std::uint8_t>(percent), received / kMebibyte};
}

json::Ordered progress_record(std::string_view stage, std::optional<std::uint8_t> percent, std::string_view detail,
                              std::uint64_t downloaded, std::optional<std::uint64_t> total,
                              std::optional<std::string> install_path) {
  return json::Ordered{{"stage", stage},
                       {"percent", percent ? json::Ordered(*percent) : json::Ordered(nullptr)},
                       {"detail", detail},
                       {"downloadedBytes", downloaded},
                       {"totalBytes", total ? json::Ordered(*total) : json::Ordered(nullptr)},
                       {"installPath", install_path ? json::Ordered(*install_path) : json::Ordered(nullptr)}};
}

TemporaryPackage::~TemporaryPackage() {
  // Retained packages and files never created are left in place. Removal errors are ignored, since
  // a destructor cannot report them.
  if (kept_ || path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

IoResult<platform::StreamFile> TemporaryPackage::create() {
  // path_ is set only after the file was made, so the destructor removes only a file this object
  // created.
  auto made = platform::StreamFile::create_private(temporary_folder(), prefix_, suffix_);
  if (!made) return std::unexpected(std::move(made.error()));
  path_ = std::move(made->path);
  return std::move(made->file);
}

std::filesystem::path temporary_folder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  // When the system cannot name its temporary folder, /tmp is used.
  if (error) folder = "/tmp";
  return folder;
}

}  // namespace tavo::clients::package_download
