// tavo-download-bench [runs]: a 200 MB package downloaded as an install downloads it (to a
// file, hashed with SHA-256 as it streams, with its progress records made) from a loopback
// HTTPS server, against `curl -o /dev/null` from the same server, as the ratio of the median
// throughputs (goal: at least 0.9x curl's).
//
// They take turns at going first; each run opens its own connection. curl's time is the
// transfer it reports itself (%{time_total}), without its process start.

#include <httplib.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clients/package_download.h"
#include "context.h"
#include "platform/process.h"
#include "shell/bridge.h"
#include "statistics.h"

namespace {

using namespace tavo;
namespace fs = std::filesystem;
namespace download = clients::package_download;

// Counted in decimal bytes, so megabytes_per_second gives decimal MB/s: 200 MB in 0.5 s is 400
// MB/s.
constexpr std::size_t kPackageBytes = 200'000'000;
// The package is not a whole number of patterns (200,000,000 / 1,048,576 is about 190.7), so the
// last repeat is cut short.
constexpr std::size_t kPatternBytes = 1 << 20;
constexpr double kGoal = 0.9;

// Monotonic, so a change to the wall clock during a run cannot stretch or shrink a measured time.
double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double megabytes_per_second(double seconds) { return static_cast<double>(kPackageBytes) / 1e6 / seconds; }

Status make_certificate(const fs::path& folder) {
  platform::ProcessSpec spec;
  spec.program = "openssl";
  spec.args = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=tavo download bench",
               "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (folder / "key.pem").string(), "-out",
               (folder / "cert.pem").string()};
  auto made = platform::run(spec);
  if (!made || !made->status.success()) return fail("openssl could not make a certificate");
  return {};
}

// The package: one pattern repeated, served without being held whole.
void serve_package(httplib::SSLServer& server) {
  // Built once, on the first call. Every request then serves slices of it instead of a 200 MB
  // buffer.
  static const std::string pattern = [] {
    std::string bytes(kPatternBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    return bytes;
  }();
  server.Get("/package", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kPackageBytes, "application/octet-stream",
                                  [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    // Each write runs from offset modulo the pattern size up to
                                    // the pattern's end at most. At offset 1,048,000 that is at
                                    // most 576 bytes, and the next call starts at the pattern's
                                    // beginning.
                                    const std::size_t start = offset % kPatternBytes;
                                    return sink.write(pattern.data() + start, std::min(length, kPatternBytes - start));
                                  });
  });
}

// Takes curl's own %{time_total} from its standard output. The output file is removed whether curl
// succeeded or not; /dev/null is left alone.
Result<double> curl_seconds(const std::string& url, const fs::path& cert, const fs::path& output) {
  platform::ProcessSpec spec;
  spec.program = "curl";
  spec.args = {"-sS", "-o", output.string(), "--cacert", cert.string(), "-w", "%{time_total}", url};
  auto ran = platform::run(spec);
  std::error_code ignored;
  if (output != "/dev/null") fs::remove(output, ignored);
  if (!ran || !ran->status.success()) return fail("curl failed");
  return std::stod(ran->stdout_bytes);
}

// As an install downloads: into a file, hashed as it streams, each due progress record
// made into the script the bridge would hand the page.
Result<double> package_download_seconds(const std::string& url) {
  // Summing the records' sizes makes sure each record is built and counted. A total of 0
  // afterwards fails the run below.
  std::size_t record_bytes = 0;
  const auto send = [&](std::optional<std::uint8_t> percent, std::uint64_t received, std::optional<std::uint64_t> total) {
    record_bytes += shell::record_script(1, download::progress_record("downloading", percent, "", received, total)).size();
  };
  download::TemporaryPackage file("tavo-download-bench-", ".pkg");
  // Started after the temporary file is made, so only the transfer, hashing, writing and records
  // are timed.
  const double started = now_seconds();
  auto package = download::download({
      .url = url,
      .file = file,
      .proxy = platform::https::ProxyPolicy::Off,
      .accepts_status = [](long status) { return status == 200; },
      .on_started = [&](std::optional<std::uint64_t> total) { send(0, 0, total); },
      .on_progress = [&](std::optional<std::uint8_t> percent, std::uint64_t, std::uint64_t received,
                         std::optional<std::uint64_t> total) { send(percent, received, total); },
  });
  const double seconds = now_seconds() - started;
  if (!package) return fail("the package download failed: " + package.error().detail);
  // A complete run has every byte, a 64-character digest (SHA-256 in hex) and at least one
  // progress record.
  if (package->received != kPackageBytes || package->sha256.size() != 64 || record_bytes == 0) {
    return fail("the package download came back incomplete");
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Five runs by default, and never fewer than one.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char folder_template[] = "/tmp/tavo-download-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const fs::path folder = folder_template;
  if (auto made = make_certificate(folder); !made) {
    std::fprintf(stderr, "tavo-download-bench: %s\n", made.error().c_str());
    return 1;
  }
  Context context;
  // Lets the package download trust the self-signed certificate. It is installed before any
  // download starts.
  context.settings.extra_ca_file = (folder / "cert.pem").string();
  install_context(std::move(context));

  httplib::SSLServer server((folder / "cert.pem").c_str(), (folder / "key.pem").c_str());
  serve_package(server);
  // Any free loopback port. Listening runs on its own thread so the runs below can use the server.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/package";

  // curl into a file too: what writing the bytes alone costs here, beside the goal.
  enum Contender { kCurl, kCurlToFile, kPackageDownload, kContenders };
  // One list of MB/s samples per contender, indexed by the enum.
  std::vector<double> rates[kContenders];
  std::string failure;
  for (int run = 0; run < runs && failure.empty(); ++run) {
    for (int turn = 0; turn < kContenders && failure.empty(); ++turn) {
      // Rotates who goes first. Run 0 goes curl, curl to file, package; run 1 goes curl to file,
      // package, curl. Each contender leads once in every three runs.
      const auto contender = static_cast<Contender>((run + turn) % kContenders);
      auto seconds = contender == kCurl         ? curl_seconds(url, folder / "cert.pem", "/dev/null")
                     : contender == kCurlToFile ? curl_seconds(url, folder / "cert.pem", folder / "curl-package")
                                                : package_download_seconds(url);
      if (!seconds) failure = seconds.error();
      else rates[contender].push_back(megabytes_per_second(*seconds));
    }
  }
  // Stopping comes before the join, because listen_after_bind returns only once the server is
  // stopped. Both the server and the folder are cleaned up before a failure is reported.
  server.stop();
  serving.join();
  fs::remove_all(folder);
  if (!failure.empty()) {
    std::fprintf(stderr, "tavo-download-bench: %s\n", failure.c_str());
    return 1;
  }
  const double curl_rate = bench::median(rates[kCurl]);
  const double own_rate = bench::median(rates[kPackageDownload]);
  // At least kGoal passes: 900 MB/s against curl's 1,000 gives 0.90x, which meets it.
  const double ratio = own_rate / curl_rate;
  std::printf("download of %zu MB over loopback HTTPS (medians of %d runs)\n", kPackageBytes / 1'000'000, runs);
  std::printf("  curl -o /dev/null:                              %8.1f MB/s\n", curl_rate);
  std::printf("  curl -o <file> (for reference):                 %8.1f MB/s\n", bench::median(rates[kCurlToFile]));
  std::printf("  package download (file, SHA-256, progress):     %8.1f MB/s\n", own_rate);
  std::printf("download throughput: ratio %.2fx (goal: at least %.1fx, %s)\n", ratio, kGoal,
              bench::verdict(ratio >= kGoal));
  return 0;
}
