#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>

#include "platform/os_error.h"

namespace tavo {

// A failed file operation: the error kind, and the text callers embed in their messages.
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from_errno(int error_number) {
    return {std::error_code(error_number, std::generic_category()), platform::os_error_text(error_number)};
  }
  static IoError from_code(const std::error_code& code) { return {code, platform::os_error_text(code)}; }
  // An error of the system's own (no OS error behind it), e.g. "落盘路径没有父目录".
  static IoError invalid_input(std::string text) {
    return {std::make_error_code(std::errc::invalid_argument), std::move(text)};
  }
  static IoError invalid_data(std::string text) {
    return {std::make_error_code(std::errc::illegal_byte_sequence), std::move(text)};
  }

  bool not_found() const { return code == std::errc::no_such_file_or_directory; }
};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace tavo
