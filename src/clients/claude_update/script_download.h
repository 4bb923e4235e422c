#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

// The vendor's install script, fetched whole over HTTPS into a private temporary file
// before anything runs it, so that a broken or redirected transfer never executes a
// partial or foreign script and the address never passes through a shell.
namespace tavo::clients::claude_update {

inline constexpr std::size_t kInstallScriptSizeLimit = 1'048'576;

// The downloaded script: a file readable by its owner alone in the temporary folder,
// removed with this object.
class InstallScriptFile {
 public:
  InstallScriptFile(InstallScriptFile&& other) noexcept;
  InstallScriptFile& operator=(InstallScriptFile&&) = delete;
  ~InstallScriptFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<InstallScriptFile> download_install_script(const std::string& url);
  explicit InstallScriptFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// GET of an https:// address, following redirects to https:// addresses only, with
// certificates verified and at most kInstallScriptSizeLimit bytes; a 2xx answer's body
// is stored.
Result<InstallScriptFile> download_install_script(const std::string& url);

}  // namespace tavo::clients::claude_update
