/*
 * Appends timestamped lines to a per-user log file and formats those timestamps; each failure
 * along the way makes client_log return quietly.
 */
#include "telemetry/client_log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "platform/text.h"

namespace tavo::telemetry {
namespace {

constexpr std::uintmax_t kRotateAbove = 1024 * 1024;

}  // namespace

// Whole days go through the calendar and the remainder becomes the clock: 90061 seconds is day 1
// plus 3661 seconds, so "1970-01-02T01:01:01Z".
std::string format_utc_timestamp(std::uint64_t seconds) {
  const auto days = std::chrono::sys_days{std::chrono::days{static_cast<long>(seconds / 86400)}};
  const std::chrono::year_month_day date{days};
  const auto time_of_day = seconds % 86400;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<unsigned>(time_of_day / 3600), static_cast<unsigned>(time_of_day / 60 % 60),
                static_cast<unsigned>(time_of_day % 60));
  return buffer;
}

void client_log(std::string_view message) {
  const auto root = platform::env_var("LOCALAPPDATA");
  // Without a set, valid UTF-8 LOCALAPPDATA nothing is written.
  if (!root || !text::is_valid_utf8(*root)) return;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::path(*root) / platform::kAppFolderName / "logs";
  fs::create_directories(folder, error);
  if (error) return;
  const fs::path log = folder / "client.log";
  const auto size = fs::file_size(log, error);
  // A missing file skips rotation and a failed rename is ignored; the line is then appended to
  // whatever client.log is.
  if (!error && size > kRotateAbove) fs::rename(log, folder / "client.log.1", error);

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock reading before 1970 is written as the epoch.
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::ofstream out(log, std::ios::app | std::ios::binary);
  if (!out) return;
  out << format_utc_timestamp(static_cast<std::uint64_t>(seconds)) << ' ' << message << '\n';
}

}  // namespace tavo::telemetry
