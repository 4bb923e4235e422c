#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/model.h"

// What `detect` looks at: the file system only, never failing.
namespace tavo::core {

// The form in which an installed client shows up at one of its candidates.
enum class InstallForm { Folder, RegularFile, AnyEntry };

// Symbolic links are followed; any failure to look counts as "not there".
bool exists_as(const std::filesystem::path& path, InstallForm form);

// The first candidate, in order, that exists in `form`.
std::optional<std::filesystem::path> first_installed(const std::vector<std::filesystem::path>& candidates,
                                                     InstallForm form);

// The detection of a client whose configuration is one regular file.
Detection detect_file_client(ClientKind kind, const ClientPaths& paths, InstallForm form);

}  // namespace tavo::core
