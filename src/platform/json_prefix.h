#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavo::json {

// The length in bytes of the one JSON value that starts at the very first byte of
// `text` (RFC 8259 syntax, no leading white space), or none when no complete,
// well-formed value starts there. Whatever follows the value is not looked at, so a
// value can be read out of the middle of a longer text. Nesting depth is unbounded.
std::optional<std::size_t> leading_value_length(std::string_view text);

// The text of the value of member `name` in the object that `text` starts with, found
// among the well-formed members before any fault of the document; none when it is not
// there. Lets a transport find the id of a message it cannot read whole.
std::optional<std::string_view> leading_member(std::string_view text, std::string_view name);

// Skips JSON white space (blank, tab, line feed, carriage return) at the start.
std::string_view skip_json_whitespace(std::string_view text);

}  // namespace tavo::json
