/*
 * Encodes and decodes URL-safe Base64 without padding. Both directions shift input into a 32-bit
 * buffer and emit output whenever enough bits collect: 6 at a time when encoding, 8 when decoding.
 * Only the low bits that are still pending are ever read, so older bits shifted out of the top do
 * no harm.
 */
#include "platform/base64.h"

#include <cstdint>

namespace tavo::platform {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string encode_base64_url(std::string_view bytes) {
  std::string encoded;
  // Four characters per three bytes, rounded up: 5 bytes make 40 bits, giving (20 + 2) / 3 = 7
  // characters.
  encoded.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      encoded.push_back(kAlphabet[(buffer >> bits) & 63]);
    }
  }
  // The 2 or 4 leftover bits are padded with zeros on the right to form the last character.
  if (bits > 0) encoded.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return encoded;
}

std::optional<std::string> decode_base64_url(std::string_view encoded) {
  // A length of 4n + 1 leaves 6 bits, less than a byte, so no encoder could have produced it.
  if (encoded.size() % 4 == 1) return std::nullopt;
  std::string decoded;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : encoded) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // The leftover bits must be the zero padding the encoder adds. For "AB", 12 bits yield one byte,
  // and the last 4 bits hold 1, so the input is refused.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return decoded;
}

}  // namespace tavo::platform
