#pragma once

#include <utility>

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

// A file written as a stream of pieces (a download); closed when it goes out of scope.
class StreamFile {
 public:
  // Creates the file, or empties an existing one, with `mode` before the file-creation mask.
  static IoResult<StreamFile> create(const std::filesystem::path& path, unsigned mode);
  StreamFile(StreamFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StreamFile& operator=(StreamFile&&) = delete;
  ~StreamFile();

  // Writes every byte of the piece.
  IoResult<void> append(std::string_view bytes);

 private:
  explicit StreamFile(int fd) : fd_(fd) {}
  int fd_;
};

// Opens the folder and syncs it; for the durability of a rename.
IoResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace tavo::platform
