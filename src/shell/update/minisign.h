#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

// Verification of minisign (Ed25519) signatures, the form update packages are signed in.
namespace tavo::shell::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // The key as a minisign public-key file holds it: the Base64 line of the file.
  static Result<PublicKey> from_key_line(std::string_view line);
  // The Base64 form of a whole public-key file (comment line and key line), the form
  // the built-in update key is written in.
  static Result<PublicKey> from_encoded_file(std::string_view encoded);
};

// Checks a minisign signature file's text against `message`: the key id must match, the
// signature (legacy "Ed" over the bytes, or pre-hashed "ED" over their BLAKE2b-512) and
// the global signature over the trusted comment must both verify.
Status verify(const PublicKey& key, std::string_view signature_file, std::string_view message);

// Standard Base64 with padding; fails on anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace tavo::shell::minisign
