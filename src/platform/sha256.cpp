/*
 * Computes SHA-256 through OpenSSL's EVP interface, either over one whole buffer or over pieces
 * fed in turn to a Sha256Stream. Both paths write the digest into a stack buffer of
 * EVP_MAX_MD_SIZE bytes and copy exactly the reported length into a std::string; the hex forms
 * then pass that string through hex_of. The stream keeps its EVP context behind the State type, so
 * its constructor initialises the context, update feeds it, and finish_hex reads the result.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace tavo::platform {
namespace {

std::string hex_of(std::string_view digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    // High nibble first, then low, so the byte 0x3A becomes "3a" and the output is twice the
    // digest's length.
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

std::string digest_bytes(const unsigned char* digest, unsigned int length) {
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

std::string sha256_digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return digest_bytes(digest, length);
}

std::string sha256_hex(std::string_view bytes) { return hex_of(sha256_digest(bytes)); }

struct Sha256Stream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()); }

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest, &length);
  return hex_of(digest_bytes(digest, length));
}

}  // namespace tavo::platform
