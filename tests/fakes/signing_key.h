#pragma once

#include <string>
#include <string_view>

#include "fakes/temp_home.h"

namespace tavo::testing {

// A throwaway minisign key pair, made with the minisign tool for one test.
class SigningKey {
 public:
  SigningKey();

  // Base64 of the public-key file: the form of the update_public_key setting.
  std::string encoded_public_key() const;
  // The key line of the public-key file.
  std::string public_key_line() const;
  // The text of a signature file over `bytes` (pre-hashed, or legacy when asked).
  std::string sign(std::string_view bytes, bool legacy = false) const;

 private:
  TempDir dir_;
};

}  // namespace tavo::testing
