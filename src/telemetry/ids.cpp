/*
 * Builds the ids that telemetry records carry. random_id hashes kernel random bytes, the clock,
 * the process id and a counter. session_id caches one such id for the life of the process.
 * persistent_device_id reads a seed file while holding a file lock. When the seed is unusable it
 * writes a fresh one through a temporary file and a rename. The id it returns is the hash of the
 * seed, not the seed itself.
 */
#include "telemetry/ids.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "context.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "telemetry/folder.h"

namespace tavo::telemetry {
namespace {

// A trimmed seed shorter than this is replaced. A seed this code writes is a 64-digit hash, so it
// passes.
constexpr std::size_t kMinimumSeedBytes = 32;

// The counter is folded into every random_id, so two calls that read the same time and random
// bytes still hash different text.
std::atomic<std::uint64_t> event_counter{0};

// A failing source is ignored: the bytes not yet filled stay 0 and the id is weaker.
std::array<unsigned char, 16> random_bytes() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // An interrupted call is retried. Any other error, or a zero count, stops the filling.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return bytes;
}

std::string time_text() {
  const auto since_epoch = context().time().now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // The fraction is not zero-padded. For example, 12000000005 ns gives "12.5".
  return std::to_string(nanoseconds / 1'000'000'000) + "." + std::to_string(nanoseconds % 1'000'000'000);
}

std::optional<std::string> usable_seed(const std::filesystem::path& seed_path) {
  auto bytes = platform::read_file(seed_path);
  // A read failure or invalid UTF-8 counts as no seed, so a new seed is written over the file.
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  const std::string_view seed = text::trim(*bytes);
  if (seed.size() < kMinimumSeedBytes) return std::nullopt;
  return std::string(seed);
}

// The temporary file is synced and then renamed over the seed in one step, so a crash
// leaves either the old seed or the new one, never neither.
IoResult<void> store_seed(const std::filesystem::path& root, const std::string& seed) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected(IoError::from_code(error));
  const auto temporary = root / kDeviceSeedTemporaryFile;
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
  if (auto written = platform::write_new_file_synced(temporary, seed, 0666); !written) return written;
  if (::rename(temporary.c_str(), (root / kDeviceSeedFile).c_str()) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  (void)platform::sync_folder(root);
  return {};
}

}  // namespace

std::string random_id() {
  const auto bytes = random_bytes();
  std::string preimage = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) preimage += ", ";
    preimage += std::to_string(bytes[i]);
  }
  preimage += "]-" + time_text() + "-" + std::to_string(::getpid()) + "-" +
              std::to_string(event_counter.fetch_add(1));
  // Only the first 32 of the 64 hex digits are kept.
  return device_id(preimage).substr(0, 32);
}

const std::string& session_id() {
  static const std::string id = random_id();
  return id;
}

std::string device_id(std::string_view text) { return platform::sha256_hex(text); }

IoResult<std::string> persistent_device_id(const std::filesystem::path& root) {
  // The lock is held across the read and the store, so processes that start together use the seed
  // the first one wrote.
  auto lock = platform::file_lock(root / kDeviceSeedLockFile);
  if (!lock) return std::unexpected(lock.error());
  if (auto seed = usable_seed(root / kDeviceSeedFile)) return device_id(*seed);
  // The stored seed is the hash of a random id, and the returned id hashes it again.
  const std::string seed = device_id(random_id());
  if (auto stored = store_seed(root, seed); !stored) return std::unexpected(stored.error());
  return device_id(seed);
}

}  // namespace tavo::telemetry
