#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 text helpers. Every count and cut here is by Unicode scalar values, never bytes.
namespace tavo::text {

bool is_valid_utf8(std::string_view bytes);

// Unicode White_Space property (what the system's trims remove: blanks, line breaks,
// the ideographic space U+3000, no-break spaces, ...).
bool is_unicode_whitespace(char32_t code_point);

// Removes Unicode white space at both ends (the input must be valid UTF-8).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Number of scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// The first `limit` scalar values of valid UTF-8 text.
std::string_view take_scalars(std::string_view text, std::size_t limit);

// The last `limit` scalar values of valid UTF-8 text.
std::string_view last_scalars(std::string_view text, std::size_t limit);

// Decodes bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// A path as messages and arguments show it: its bytes decoded lossily.
std::string display_path(const std::filesystem::path& path);

// ASCII-only case mapping (the system never lower-cases anything else this way).
std::string ascii_lower(std::string_view text);

// Full Unicode lower case (ICU, root locale).
std::string unicode_lower(std::string_view text);

// Decodes one scalar value at `offset` of valid UTF-8 and advances `offset` past it.
char32_t next_scalar(std::string_view text, std::size_t& offset);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace tavo::text
