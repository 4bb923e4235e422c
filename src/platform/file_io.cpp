#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavo::platform {
IoResult<std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));
  std::string bytes;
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
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fsync(file.get()) != 0) return std::unexpected(IoError::from_errno(errno));
  if (file.close() != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> sync_folder(const std::filesystem::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return std::unexpected(IoError::from_errno(errno));
  if (::fsync(directory.get()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace tavo::platform
