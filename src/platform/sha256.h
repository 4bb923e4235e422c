#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavo::platform {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The 32 bytes of the digest.
std::string sha256_digest(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces (a streamed download), so the whole input is
// never held in memory.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavo::platform
