// Stand-in for launchctl: `setenv NAME VALUE`, `getenv NAME` and `unsetenv NAME` on a
// session environment kept in <app data>/launchctl-standin/environment.json.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/json.h"

namespace {

namespace fs = std::filesystem;
using namespace tavo;

// Serialises concurrent calls of this stand-in across processes.
class StoreLock {
 public:
  // Opens or creates the lock file and blocks until it holds an exclusive flock, released when the
  // destructor closes the descriptor; if open fails, fd_ stays negative and the caller goes on
  // without the lock.
  explicit StoreLock(const fs::path& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_;
};

// A missing or unreadable store, or one that does not parse strictly into an object, reads as an
// empty environment, so the next setenv or unsetenv overwrites it.
json::Value load(const fs::path& store) {
  auto bytes = platform::read_file(store);
  if (!bytes) return json::Value::object();
  auto parsed = json::parse_strict(*bytes);
  return parsed && parsed->is_object() ? *parsed : json::Value::object();
}

int usage() {
  std::cerr << "Usage: launchctl setenv <name> <value> | getenv <name> | unsetenv <name>\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  const bool well_formed = (verb == "setenv" && argc == 4) || ((verb == "getenv" || verb == "unsetenv") && argc == 3);
  if (!well_formed) return usage();

  auto app_data = platform::local_app_data();
  if (!app_data) {
    std::cerr << "launchctl: " << app_data.error() << '\n';
    return 1;
  }
  const fs::path folder = *app_data / "launchctl-standin";
  std::error_code error;
  // The error is not checked here; a missing folder shows up later as a failed write.
  fs::create_directories(folder, error);
  const fs::path store = folder / "environment.json";
  // Taken before load and held until main returns, so each read-modify-write runs alone across
  // processes.
  StoreLock lock(folder / "environment.lock");

  json::Value environment = load(store);
  const std::string name = argv[2];
  if (verb == "getenv") {
    // An unknown or non-string name prints nothing and still exits 0.
    if (environment.contains(name) && environment[name].is_string()) std::cout << environment[name].get<std::string>() << '\n';
    return 0;
  }
  if (verb == "setenv") {
    environment[name] = std::string(argv[3]);
  } else {
    // Erasing an absent name is harmless; the store is still rewritten.
    environment.erase(name);
  }
  auto written = atomic_file::write_json(store, environment, {.private_file = true});
  if (!written) {
    std::cerr << "launchctl: " << written.error().message << '\n';
    return 1;
  }
  return 0;
}
