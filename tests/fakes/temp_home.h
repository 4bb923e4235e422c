#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavo::testing {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with none, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Every proxy variable unset for the life of the object, so that the host's own settings
// cannot leak into a test.
class NoProxyVariables {
  ScopedEnv a_{"HTTPS_PROXY", std::nullopt}, b_{"https_proxy", std::nullopt}, c_{"ALL_PROXY", std::nullopt},
      d_{"all_proxy", std::nullopt}, e_{"HTTP_PROXY", std::nullopt}, f_{"http_proxy", std::nullopt},
      g_{"NO_PROXY", std::nullopt}, h_{"no_proxy", std::nullopt};
};

// A temporary HOME (USERPROFILE and LOCALAPPDATA unset) for one test.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path app_data() const { return path() / "Library" / "Application Support"; }
  std::filesystem::path state_dir() const { return app_data() / "TAVO Rizezod"; }

 private:
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv profile_;
  ScopedEnv local_app_data_;
};

// Whole-file helpers for fixtures.
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& bytes);
unsigned file_mode(const std::filesystem::path& path);

}  // namespace tavo::testing
