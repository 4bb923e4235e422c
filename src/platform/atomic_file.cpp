/*
 * Implements the state-file store. replace_with_mode writes the bytes to a uniquely named
 * temporary sibling, syncs it, renames it over the target and then syncs the folder; write() first
 * copies the previous non-empty content to the .bak. read_json_document loads a document, falls
 * back to the .bak (rewriting the file from it) and otherwise moves the broken file aside. Locked
 * entry points take the per-path mutex from path_lock, the *_unlocked helpers expect it already
 * held, and a .bak is handled under its own lock nested inside the file's. A process-wide fault
 * injector is consulted before each step.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "platform/file_io.h"
#include "platform/text.h"

namespace tavo::atomic_file {
namespace {

// The byte-order mark that has_bom looks for and without_bom strips.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A function-local static, built on first use and shared by the whole process; it stays empty
// until set_fault_injector is called.
FaultInjector& fault_injector() {
  static FaultInjector injector;
  return injector;
}

// With no injector set nothing is injected; an injected code becomes an IoError exactly like a
// real failure.
std::optional<IoError> injected(Step step, const fs::path& target) {
  const auto& injector = fault_injector();
  if (!injector) return std::nullopt;
  if (auto code = injector(step, target)) return IoError::from_code(*code);
  return std::nullopt;
}

// The bits asked for, if any; else owner-only for private files, and an existing file's
// bits kept, never widened.
mode_t creation_mode(const fs::path& target, const WriteOptions& options) {
  // Masking with 07777 drops the file-type bits. Example: an existing 0644 file with private_file
  // gives 0644 & 0600 = 0600; a missing file starts from 0666.
  if (options.permissions) return static_cast<mode_t>(*options.permissions) & 07777;
  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0666;
  if (options.private_file) mode &= 0600;
  return mode;
}

// For a copy between a file and its .bak: as private as either of them.
mode_t pair_mode(const fs::path& path, const WriteOptions& options) {
  // ANDing both modes makes the result as narrow as either: a 0644 file and a 0600 .bak give 0600.
  return creation_mode(path, options) & creation_mode(backup_path(path), options);
}

IoResult<void> remove_unlocked(const fs::path& path) {
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
  return {};
}

// `exact`: the bits are set as given, past the file-creation mask.
IoResult<void> write_temporary(const fs::path& temporary, const fs::path& target, std::string_view bytes,
                               mode_t mode, bool exact) {
  if (auto fault = injected(Step::CreateTemporary, target)) return std::unexpected(*fault);
  // O_EXCL makes the call fail rather than write into a file that already has this name. The mode
  // given to open is still reduced by the file-creation mask, which is why fchmod follows for
  // `exact`.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  // Closes the descriptor on every error path after open; the partial temporary file is left for
  // the caller to unlink.
  auto fail_with = [fd](IoError error) -> IoResult<void> {
    ::close(fd);
    return std::unexpected(std::move(error));
  };
  if (exact && ::fchmod(fd, mode) != 0) return fail_with(IoError::from_errno(errno));
  if (auto fault = injected(Step::WriteTemporary, target)) {
    // A disk that fails halfway leaves a partial temporary file behind.
    (void)!::write(fd, bytes.data(), bytes.size() / 2);
    return fail_with(*fault);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail_with(IoError::from_errno(errno));
    }
    written += static_cast<std::size_t>(count);
  }
  if (auto fault = injected(Step::SyncTemporary, target)) return fail_with(*fault);
  // The data reaches the disk before the rename, so the target can never be replaced by a file
  // whose contents were not yet written out.
  if (::fsync(fd) != 0) return fail_with(IoError::from_errno(errno));
  // A failed close is returned directly, so the descriptor is not closed a second time.
  if (::close(fd) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

std::string_view without_bom(std::string_view bytes) {
  if (bytes.size() >= kBom.size() && bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return bytes;
}

std::optional<json::Value> parse_document(std::string_view bytes,
                                          const std::function<bool(const json::Value&)>& accepts) {
  // The BOM is stripped before the strict parse; a document that parses but is refused by
  // `accepts` counts as unusable, the same as a parse failure.
  auto document = json::parse_strict(without_bom(bytes));
  if (!document || !accepts(*document)) return std::nullopt;
  return std::move(*document);
}

}  // namespace

// The table is guarded by table_lock and entries are never erased. Handing out a shared_ptr keeps
// each mutex alive for as long as anyone holds it.
std::shared_ptr<std::mutex> path_lock(const fs::path& path) {
  static std::mutex table_lock;
  static std::map<fs::path, std::shared_ptr<std::mutex>> table;
  std::lock_guard guard(table_lock);
  auto& entry = table[path];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

fs::path backup_path(const fs::path& path) {
  fs::path backup = path;
  backup += ".bak";
  return backup;
}

fs::path unique_sibling(const fs::path& folder, const fs::path& file, std::string_view tag) {
  const std::string name = file.filename().string();
  // An empty file name falls back to "data" as well.
  const std::string stem = !name.empty() && text::is_valid_utf8(name) ? name : "data";
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Clamped to 0 for a clock set before the epoch. Together, the nanoseconds and the pid keep
  // names from colliding, e.g. "state.json.tavo-tmp-123-45".
  const auto nanoseconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return folder / (stem + ".tavo-" + std::string(tag) + "-" + std::to_string(nanoseconds) + "-" +
                   std::to_string(::getpid()));
}

namespace {

IoResult<void> replace_with_mode(const fs::path& path, std::string_view bytes, mode_t mode, bool exact = false) {
  const fs::path folder = path.parent_path();
  // A bare file name has an empty parent; this is refused instead of writing into the working
  // folder.
  if (folder.empty()) return std::unexpected(IoError::invalid_input(kNoParentText));
  if (auto fault = injected(Step::CreateFolder, path)) return std::unexpected(*fault);
  std::error_code folder_error;
  fs::create_directories(folder, folder_error);
  if (folder_error) return std::unexpected(IoError::from_code(folder_error));

  // The temporary file lives in the target's folder, so the rename stays within one filesystem and
  // replaces the target atomically.
  const fs::path temporary = unique_sibling(folder, path, "tmp");
  auto written = write_temporary(temporary, path, bytes, mode, exact);
  if (written) {
    if (auto fault = injected(Step::Rename, path)) {
      written = std::unexpected(*fault);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
      written = std::unexpected(IoError::from_errno(errno));
    }
  }
  // On any failure, whether writing or renaming, the temporary file is deleted and the target
  // keeps its old content.
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The rename has already happened, so a failed folder sync is ignored and the call still
  // succeeds; an injected SyncFolder fault skips the sync.
  if (!injected(Step::SyncFolder, path)) (void)platform::sync_folder(folder);
  return {};
}

}  // namespace

IoResult<void> replace_bytes_unlocked(const fs::path& path, std::string_view bytes, WriteOptions options) {
  // Bits are forced past the mask only when the options name them explicitly.
  return replace_with_mode(path, bytes, creation_mode(path, options), options.permissions.has_value());
}

IoResult<void> replace_bytes(const fs::path& path, std::string_view bytes, WriteOptions options) {
  return with_path_lock(path, [&] { return replace_bytes_unlocked(path, bytes, options); });
}

IoResult<void> write(const fs::path& path, std::string_view bytes, WriteOptions options) {
  return with_path_lock(path, [&]() -> IoResult<void> {
    const fs::path backup = backup_path(path);
    if (options.forget_previous) {
      // If the replacement fails, the .bak is left as it was.
      if (auto written = replace_bytes_unlocked(path, bytes, options); !written) return written;
      return with_path_lock(backup, [&] { return remove_unlocked(backup); });
    }
    auto previous = platform::read_file(path);
    // An unreadable or empty previous file leaves the old .bak in place. Errors while writing the
    // .bak are ignored, so the main write still goes ahead.
    if (previous && !previous->empty()) {
      with_path_lock(backup, [&] { (void)replace_with_mode(backup, *previous, pair_mode(path, options)); });
    }
    return replace_bytes_unlocked(path, bytes, options);
  });
}

IoResult<void> remove(const fs::path& path) {
  return with_path_lock(path, [&] { return remove_unlocked(path); });
}

IoResult<void> restrict_to_owner(const fs::path& path) {
  // The file comes first, then its .bak; the first error other than a missing file stops the loop,
  // leaving the .bak unchanged.
  for (const fs::path& file : {path, backup_path(path)}) {
    if (::chmod(file.c_str(), 0600) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

fs::path quarantine_unlocked(const fs::path& path) {
  struct stat ignored {};
  // A missing file, a bare name or a failed rename all return the original path, which tells the
  // caller nothing was moved.
  if (::stat(path.c_str(), &ignored) != 0) return path;
  const fs::path folder = path.parent_path();
  if (folder.empty()) return path;
  const fs::path set_aside = unique_sibling(folder, path, "broken");
  if (::rename(path.c_str(), set_aside.c_str()) != 0) return path;
  return set_aside;
}

bool has_bom(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[3];
  const ssize_t count = ::read(fd, head, sizeof head);
  ::close(fd);
  // A file shorter than three bytes, or one that cannot be opened, has no BOM.
  return count == 3 && std::string_view(head, 3) == kBom;
}

IoResult<RawReadOutcome> read_json_document(const fs::path& path,
                                            const std::function<bool(const json::Value&)>& accepts,
                                            WriteOptions options) {
  return with_path_lock(path, [&]() -> IoResult<RawReadOutcome> {
    auto bytes = platform::read_file(path);
    if (!bytes) {
      // A file that does not exist is an outcome, not an error.
      if (bytes.error().not_found()) return RawReadOutcome{RawReadOutcome::Kind::Missing, {}, {}};
      return std::unexpected(bytes.error());
    }
    if (auto document = parse_document(*bytes, accepts)) {
      return RawReadOutcome{RawReadOutcome::Kind::Loaded, std::move(*document), {}};
    }
    const fs::path backup = backup_path(path);
    // The .bak is read under its own lock, taken while the file's lock is held, the same order
    // that write() uses.
    auto backup_bytes = with_path_lock(backup, [&] { return platform::read_file(backup); });
    if (backup_bytes) {
      if (auto document = parse_document(*backup_bytes, accepts)) {
        // The repaired file holds the .bak's content: it is no wider than the .bak.
        (void)replace_with_mode(path, *backup_bytes, pair_mode(path, options));
        return RawReadOutcome{RawReadOutcome::Kind::Recovered, std::move(*document), {}};
      }
    }
    // Reached when the .bak is unreadable, missing or also refused.
    return RawReadOutcome{RawReadOutcome::Kind::Quarantined, {}, quarantine_unlocked(path)};
  });
}

IoResult<void> write_json(const fs::path& path, const json::Ordered& value, WriteOptions options) {
  auto text = json::to_pretty(value);
  if (!text) return std::unexpected(IoError::invalid_data(text.error()));
  return write(path, *text, options);
}

IoResult<void> write_json(const fs::path& path, const json::Value& value, WriteOptions options) {
  auto text = json::to_pretty(value);
  if (!text) return std::unexpected(IoError::invalid_data(text.error()));
  return write(path, *text, options);
}

IoResult<void> write_json_keep_bom(const fs::path& path, const json::Value& value, WriteOptions options) {
  // Checked before replace_bytes takes the lock; a missing file means no BOM is added.
  const bool keep_bom = has_bom(path);
  auto text = json::to_pretty(value);
  if (!text) return std::unexpected(IoError::invalid_data(text.error()));
  if (keep_bom) text->insert(0, kBom);
  return replace_bytes(path, *text, options);
}

// Replaces the process-wide injector; passing an empty function turns injection off.
void set_fault_injector(FaultInjector injector) { fault_injector() = std::move(injector); }

}  // namespace tavo::atomic_file
