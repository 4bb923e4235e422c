/*
 * POSIX wrappers for whole-file reads, complete writes that retry after EINTR, synced creation of
 * new files, owner-only stream files and folder syncs. Each failure becomes an IoError built from
 * errno, and FileDescriptor closes descriptors on every early return.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavo::platform {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));
  std::string bytes;
  // Reads in 64 KiB pieces until read returns 0 at end of file.
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

IoResult<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  // O_EXCL fails if the name exists; `mode` is still reduced by the file-creation mask.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return std::unexpected(IoError::from_errno(errno));
  // Closed explicitly so that a close error is reported; the destructor then finds -1 and does
  // nothing.
  if (file.close() != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<NewPrivateFile> StreamFile::create_private(const std::filesystem::path& folder, std::string_view prefix,
                                                    std::string_view suffix) {
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600, and tries other random names
  // while a name is taken.
  std::string name = (folder / prefix).string();
  // mkostemps requires exactly six X characters just before the suffix, and it uses the suffix
  // length to find them.
  name += "XXXXXX";
  name += suffix;
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return NewPrivateFile{StreamFile(fd), std::filesystem::path(std::move(name))};
}

IoResult<void> StreamFile::append(std::string_view bytes) { return write_all(file_.get(), bytes); }

IoResult<void> StreamFile::close() {
  if (file_.close() != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> sync_folder(const std::filesystem::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return std::unexpected(IoError::from_errno(errno));
  // Syncing the folder makes a rename inside it durable.
  if (::fsync(directory.get()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace tavo::platform
