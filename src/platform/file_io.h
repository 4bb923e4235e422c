#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace tavo::platform {

// The whole file's bytes.
IoResult<std::string> read_file(const std::filesystem::path& path);

// Creates `path` as a new file (failing when the name exists) with `mode` before the
// process's file-creation mask, writes every byte, syncs data and metadata, closes.
IoResult<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// Opens the folder and syncs it; for the durability of a rename.
IoResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace tavo::platform
