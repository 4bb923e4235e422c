#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/model.h"

// The disk work of changing one client file: compare with what the plan saw, keep the old
// content in the client's backup folder, replace atomically; and the way back.
namespace tavo::core::filesystem {

// The file's bytes; absent when it does not exist.
CoreResult<std::optional<std::string>> read_optional(const std::filesystem::path& path);

// Copies into a new, synced, owner-only file; fails when the target exists.
CoreResult<void> copy_synced(const std::filesystem::path& source, const std::filesystem::path& target);

CoreResult<ApplyReceipt> apply(const ChangePlan& plan);
CoreResult<void> rollback(const ApplyReceipt& receipt);

}  // namespace tavo::core::filesystem
