#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::platform {

// Decodes URL-safe Base64 without "=" padding; none for a character outside the
// alphabet, an impossible length or trailing bits that are not zero.
std::optional<std::string> decode_base64_url(std::string_view encoded);

// URL-safe Base64 without "=" padding.
std::string encode_base64_url(std::string_view bytes);

}  // namespace tavo::platform
