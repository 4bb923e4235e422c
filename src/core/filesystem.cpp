/*
 * Carries out one ChangePlan on disk and can undo it. apply rereads the file and stops if it no
 * longer matches what the plan saw. It then copies an existing file into a new owner-only backup
 * and replaces the file atomically. Its receipt holds the SHA-256 of the written content and the
 * old permission bits. rollback uses that receipt to delete a created file or restore the backup,
 * but only while the file still hashes to what apply wrote.
 */
#include "core/filesystem.h"

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/sha256.h"

namespace tavo::core::filesystem {
namespace {

// Backup copies hold keys: owner-only from the first byte.
constexpr unsigned kBackupCopyMode = 0600;

CoreError io(const IoError& error) { return CoreError::io(error.message); }

// None when the status query fails; the receipt then records no previous bits for a rollback to
// give back.
std::optional<std::filesystem::perms> permissions_of(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return std::nullopt;
  return status.permissions();
}

CoreResult<void> create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(CoreError::io(error));
  return {};
}

}  // namespace

// A missing file is a normal result (an empty optional), not an error; any other read failure
// becomes an Io error.
CoreResult<std::optional<std::string>> read_optional(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().not_found()) return std::optional<std::string>{};
  return std::unexpected(io(bytes.error()));
}

CoreResult<void> copy_synced(const std::filesystem::path& source, const std::filesystem::path& target) {
  auto bytes = platform::read_file(source);
  if (!bytes) return std::unexpected(io(bytes.error()));
  // The backup is written as a new file, so an existing file at the target is never overwritten
  // and makes the copy fail.
  auto written = platform::write_new_file_synced(target, *bytes, kBackupCopyMode);
  if (!written) return std::unexpected(io(written.error()));
  return {};
}

CoreResult<ApplyReceipt> apply(const ChangePlan& plan) {
  auto current = read_optional(plan.config_path);
  if (!current) return std::unexpected(current.error());
  // Comparing the optionals also catches a file created or deleted since planning: a plan made for
  // a missing file fails once the file appears, and the reverse.
  if (*current != plan.expected_content) return std::unexpected(CoreError::config_changed());
  const bool existed = current->has_value();
  const auto permissions = existed ? permissions_of(plan.config_path) : std::nullopt;

  const auto folder = plan.config_path.parent_path();
  // A config path with no folder part, such as a bare file name, is refused before any folder is
  // created.
  if (folder.empty()) return std::unexpected(CoreError::invalid_client("配置路径没有父目录"));
  if (auto made = create_folder(folder); !made) return std::unexpected(made.error());
  // The backup folder is made even when there is nothing to back up, so it exists for later
  // applies.
  if (auto made = create_folder(plan.backup_dir); !made) return std::unexpected(made.error());

  std::optional<std::filesystem::path> backup;
  if (existed) {
    // The copy is made before the replace, so a failed replace can be undone from it.
    backup = atomic_file::unique_sibling(plan.backup_dir, plan.config_path, "backup");
    if (auto copied = copy_synced(plan.config_path, *backup); !copied) return std::unexpected(copied.error());
  }

  // A file that gets the relay key becomes owner-only (bits only narrow), and so does a
  // file this change creates, as most clients keep the key in it. Otherwise an existing
  // file keeps its own bits.
  const atomic_file::WriteOptions options{.private_file = plan.writes_key || !existed};
  auto written = atomic_file::replace_bytes(plan.config_path, plan.new_content, options);
  if (!written) {
    // Restoring after a failed replace is best effort: its own write result is ignored and the
    // original write error is reported, unless reading the backup fails, in which case that read
    // error is returned instead.
    if (backup) {
      auto saved = platform::read_file(*backup);
      if (!saved) return std::unexpected(io(saved.error()));
      (void)atomic_file::replace_bytes(plan.config_path, *saved);
    }
    return std::unexpected(io(written.error()));
  }
  // created is the inverse of existed, so a receipt has a backup path exactly when the file was
  // not created.
  return ApplyReceipt{plan.kind, plan.config_path, backup, !existed, platform::sha256_hex(plan.new_content), permissions};
}

CoreResult<void> rollback(const ApplyReceipt& receipt) {
  auto current = read_optional(receipt.config_path);
  if (!current) return std::unexpected(current.error());
  // Only the exact bytes apply wrote count as ours; any later edit, even one that restores the
  // same settings with different formatting, changes the hash.
  const bool still_ours = current->has_value() && platform::sha256_hex(**current) == receipt.written_sha256;

  if (receipt.created) {
    // A created file that is already gone counts as rolled back, so undoing twice succeeds.
    if (!current->has_value()) return {};  // already undone
    if (!still_ours) return std::unexpected(CoreError::changed_since_apply());
    std::error_code error;
    std::filesystem::remove(receipt.config_path, error);
    // A file removed between the read and the remove is not treated as an error.
    if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(CoreError::io(error));
    return {};
  }
  // An overwritten file with no backup path cannot be restored, so rollback reports that instead
  // of guessing.
  if (!receipt.backup_path) return std::unexpected(CoreError::no_backup());
  auto saved = platform::read_file(*receipt.backup_path);
  if (!saved) return std::unexpected(io(saved.error()));
  if (!still_ours) {
    // A file that already holds the old content was undone before: rolling back twice is fine.
    if (*current == *saved) return {};
    return std::unexpected(CoreError::changed_since_apply());
  }
  // The restore puts back the bits recorded before apply, so a file narrowed to owner-only because
  // it received the key regains its earlier mode.
  auto written = atomic_file::replace_bytes(receipt.config_path, *saved, {.permissions = receipt.previous_permissions});
  if (!written) return std::unexpected(io(written.error()));
  return {};
}

}  // namespace tavo::core::filesystem
