/*
 * Probes the file system to find where a client is installed and whether its config file exists,
 * turning every lookup error into a negative answer so detection never fails.
 */
#include "core/install_probe.h"

namespace tavo::core {

bool exists_as(const std::filesystem::path& path, InstallForm form) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Any status error counts as absent rather than being passed up.
  if (error) return false;
  switch (form) {
    case InstallForm::Folder:
      return std::filesystem::is_directory(status);
    case InstallForm::RegularFile:
      return std::filesystem::is_regular_file(status);
    case InstallForm::AnyEntry:
      return std::filesystem::exists(status);
  }
  // Reached only for a form value outside the enumeration.
  return false;
}

std::optional<std::filesystem::path> first_installed(const std::vector<std::filesystem::path>& candidates,
                                                     InstallForm form) {
  for (const auto& candidate : candidates) {
    // The first match wins, so candidates listed earlier are preferred.
    if (exists_as(candidate, form)) return candidate;
  }
  return std::nullopt;
}

Detection detect_file_client(ClientKind kind, const ClientPaths& paths, InstallForm form) {
  Detection detection{kind, paths.config_path};
  detection.executable_path = first_installed(paths.install_candidates, form);
  detection.installed = detection.executable_path.has_value();
  // The config file must be a regular file; a folder at that path gives config_exists false.
  detection.config_exists = exists_as(paths.config_path, InstallForm::RegularFile);
  return detection;
}

}  // namespace tavo::core
