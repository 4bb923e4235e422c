#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tavo {

// A value or the one error text that the user (or a caller's own message) will show.
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tavo

// Unwraps a Result into `target`, or returns its error from the enclosing function.
#define TAVO_ASSIGN_OR_RETURN(target, expression)                   \
  auto TAVO_CONCAT(tavo_result_, __LINE__) = (expression);          \
  if (!TAVO_CONCAT(tavo_result_, __LINE__))                         \
    return ::tavo::fail(std::move(TAVO_CONCAT(tavo_result_, __LINE__)).error()); \
  target = std::move(*TAVO_CONCAT(tavo_result_, __LINE__))
#define TAVO_CONCAT_INNER(a, b) a##b
#define TAVO_CONCAT(a, b) TAVO_CONCAT_INNER(a, b)

// Returns the error of a Status-like Result from the enclosing function.
#define TAVO_RETURN_IF_ERROR(expression)                                   \
  do {                                                                     \
    auto tavo_status_ = (expression);                                      \
    if (!tavo_status_) return ::tavo::fail(std::move(tavo_status_).error()); \
  } while (false)
