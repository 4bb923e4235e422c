#pragma once

#include <filesystem>

#include "platform/json.h"
#include "platform/result.h"

// The workbench's own state folder, <app data>/TAVO Rizezod/new-workbench, and its
// private writer: the folder is owner-only (0700), its files and their .bak 0600.
namespace tavo::workbench {

// Creates nothing; fails only with the application-data folder's text.
Result<std::filesystem::path> root();

std::filesystem::path session_file(const std::filesystem::path& folder);
std::filesystem::path key_file(const std::filesystem::path& folder);

// Writes `value` as pretty JSON through the state-file store, creating the parent folder
// 0700 and the file 0600 from their first byte.
Status private_write_json(const std::filesystem::path& path, const json::Ordered& value);

}  // namespace tavo::workbench
