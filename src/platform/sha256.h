#pragma once

#include <string>
#include <string_view>

namespace tavo::platform {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The 32 bytes of the digest.
std::string sha256_digest(std::string_view bytes);

}  // namespace tavo::platform
