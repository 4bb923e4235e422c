/*
 * Verifies minisign signatures with OpenSSL. decode_base64 accepts only padded standard Base64.
 * The PublicKey parsers check the "Ed" tag and split out the 8-byte key id and the 32-byte Ed25519
 * key. verify() reads the four-line signature file, matches the key id, checks the signature over
 * the message (or over its BLAKE2b-512 hash) and then the global signature over the signature
 * bytes plus the trusted comment.
 */
#include "shell/update/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace tavo::shell::minisign {
namespace {

constexpr std::size_t kSignatureBytes = 64;

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text works. A final newline adds no
// empty line: "a\r\nb\n" gives {"a","b"}, and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!public_key || !context) return false;
  // Ed25519 takes no separate digest, so the digest is null and the whole message goes through the
  // one-shot EVP_DigestVerify.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b_512(std::string_view message) {
  // EVP_MD_fetch returns null when no loaded provider offers the algorithm, and that is reported
  // as a failure.
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> digest(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr), EVP_MD_free);
  if (!digest) return fail("BLAKE2b-512 is not available");
  // The buffer starts at the largest digest size and is then cut to the reported length, which is
  // 64 bytes for BLAKE2b-512.
  std::string hash(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(hash.data()), &length, digest.get(),
                 nullptr) != 1) {
    return fail("BLAKE2b-512 failed");
  }
  hash.resize(length);
  return hash;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // The length and alphabet checks run before OpenSSL sees the text, so anything other than the
  // standard characters and '=' is refused.
  if (text.empty() || text.size() % 4 != 0) return fail("not Base64");
  const bool valid = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
  if (!valid) return fail("not Base64");
  // Every 4 characters give 3 bytes, so 8 characters give 6 bytes; with "==" at the end, the last
  // 2 of these are padding and are cut below.
  std::string decoded(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return fail("not Base64");
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  // '=' may appear only in the final one or two places: "ab=c" has no trailing padding but does
  // contain '=', so it fails, and "a===" fails too.
  if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return fail("not Base64");
  decoded.resize(static_cast<std::size_t>(length) - padding);
  return decoded;
}

Result<PublicKey> PublicKey::from_key_line(std::string_view line) {
  auto bytes = decode_base64(text::trim(line));
  // 42 bytes is the 2-byte algorithm tag, the 8-byte key id and the 32-byte key, in that order.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return fail("not a minisign public key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<PublicKey> PublicKey::from_encoded_file(std::string_view encoded) {
  auto file = decode_base64(text::trim(encoded));
  if (!file) return fail("not a minisign public key");
  const auto lines = lines_of(*file);
  // A trailing newline is not counted as a line, so "comment\nkey\n" is still exactly two lines.
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return fail("not a minisign public key");
  return from_key_line(lines[1]);
}

Status verify(const PublicKey& key, std::string_view signature_file, std::string_view message) {
  const auto lines = lines_of(signature_file);
  constexpr std::string_view kTrustedPrefix = "trusted comment: ";
  // The lines are, in order: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the signature is not a minisign signature");
  }
  auto signature = decode_base64(lines[1]);
  auto global_signature = decode_base64(lines[3]);
  // The signature line must decode to 74 bytes (2 algorithm + 8 key id + 64 signature); the global
  // signature must decode to exactly 64.
  if (!signature || signature->size() != 2 + 8 + kSignatureBytes || !global_signature ||
      global_signature->size() != kSignatureBytes) {
    return fail("the signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the signature uses an unknown algorithm");
  // Compares against bytes 2 to 9 of the decoded signature line.
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0) {
    return fail("the signature was made with another key");
  }
  const std::string_view signature_bytes = std::string_view(*signature).substr(10);
  std::string signed_message(message);
  if (algorithm == "ED") {
    // With "ED", the Ed25519 signature covers the 64-byte BLAKE2b-512 hash of the message, not the
    // message itself.
    TAVO_ASSIGN_OR_RETURN(signed_message, blake2b_512(message));
  }
  if (!ed25519_verify(key.key, signature_bytes, signed_message)) return fail("the signature does not match");
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix, so changing the comment breaks this check.
  const std::string trusted = std::string(signature_bytes) + std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!ed25519_verify(key.key, *global_signature, trusted)) return fail("the trusted comment's signature does not match");
  return {};
}

}  // namespace tavo::shell::minisign
