#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Scrubbing of the free texts that telemetry stores: nothing that could carry a
// credential, an address, a file location or a request body survives, and every text is
// cut to a fixed length. Pure functions; lengths are counted in Unicode scalar values.
namespace tavo::telemetry {

inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr std::string_view kRedactedStructured = "[redacted structured content]";
inline constexpr std::string_view kRedactedLocation = "[redacted location]";

// One safe line of at most 500 characters made from the first line of `text`.
std::string redact_text(std::string_view text);

// "asar", "package", "portable", "none" (empty path) or "other".
std::string redact_path_kind(std::string_view path);

// U+0000-U+001F and U+007F-U+009F removed, then the first `limit` characters kept.
std::string limit_text(std::string_view text, std::size_t limit);

}  // namespace tavo::telemetry
