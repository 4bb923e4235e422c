#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.h"

namespace tavo::platform {

// Owns a file descriptor (a file, folder or socket) and closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now so that a failed close is reported.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Writes every byte to an open file or pipe, going on after interrupted writes.
IoResult<void> write_all(int fd, std::string_view bytes);

// The whole file's bytes.
IoResult<std::string> read_file(const std::filesystem::path& path);

// Creates `path` as a new file (failing when the name exists) with `mode` before the
// process's file-creation mask, writes every byte, syncs data and metadata, closes.
IoResult<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

struct NewPrivateFile;

// A file written as a stream of pieces (a download); closed when it goes out of scope.
class StreamFile {
 public:
  // Makes a new file for its owner alone (0600, whatever the file-creation mask) in
  // `folder`, named <prefix><six random characters><suffix>. It is never an existing name
  // nor a link planted there, so a shared folder such as the temporary one is safe.
  static IoResult<NewPrivateFile> create_private(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix);

  // Writes every byte of the piece.
  IoResult<void> append(std::string_view bytes);
  // Closes now so that a failed close is reported.
  IoResult<void> close();

 private:
  explicit StreamFile(int fd) : file_(fd) {}
  FileDescriptor file_;
};

struct NewPrivateFile {
  StreamFile file;
  std::filesystem::path path;
};

// Opens the folder and syncs it; for the durability of a rename.
IoResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace tavo::platform
