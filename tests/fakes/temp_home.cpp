/*
 * Provides test fixtures that own a scratch folder or an environment variable and put things back
 * when they are destroyed, plus whole-file read, write and mode helpers. TempHome builds on both.
 * Its members are initialised in declaration order, so the folder exists before HOME is pointed at
 * it, and on destruction the variables are restored before the folder is removed.
 */
#include "fakes/temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The previous value is captured before any change so the destructor can restore it; a variable
  // that was unset is unset again.
  if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempHome::TempHome()
    : home_("HOME", dir_.path().string()), profile_("USERPROFILE", std::nullopt),
      local_app_data_("LOCALAPPDATA", std::nullopt) {}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat status {};
  // Keeps the permission bits together with setuid, setgid and sticky, e.g. 0100600 gives 0600; a
  // failed stat gives 0.
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

}  // namespace tavo::testing
