/*
 * Tests minisign public-key parsing and signature verification against signatures made by test
 * SigningKey objects. Two keys are created once for the whole suite and deleted after it, so every
 * test shares them. public_key turns a key's encoded file form into the PublicKey that verify
 * takes. The tests cover both signature kinds, and the three separate refusal messages verify
 * gives for a changed package, a signature from another key and an edited trusted comment.
 */
#include "shell/update/minisign.h"

#include <gtest/gtest.h>

#include "fakes/signing_key.h"

namespace tavo::shell::minisign {
namespace {

using testing::SigningKey;

class MinisignTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so all tests sign and verify with the same two
  // keys.
  static void SetUpTestSuite() {
    key_ = new SigningKey();
    other_key_ = new SigningKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }
  // Dereferences the optional unchecked, so it relies on from_encoded_file accepting these keys,
  // which the first test checks directly.
  static PublicKey public_key(const SigningKey& key) { return *PublicKey::from_encoded_file(key.encoded_public_key()); }

  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
  // The explicit length keeps the embedded zero bytes: one byte, 17 letters and three escapes make
  // 21, and the literal's own terminator is the 22nd.
  const std::string package_ = std::string("\x7f" "ELF package bytes\0\1\2", 22);
};

TEST_F(MinisignTest, TheBuiltInKeyFormIsTheBase64OfThePublicKeyFile) {
  EXPECT_EQ(key_->encoded_public_key().size(), 152u);
  auto from_file = PublicKey::from_encoded_file(key_->encoded_public_key());
  auto from_line = PublicKey::from_key_line(key_->public_key_line());
  ASSERT_TRUE(from_file && from_line);
  EXPECT_EQ(from_file->key, from_line->key);
  EXPECT_EQ(from_file->key_id, from_line->key_id);
  // An empty string, text that is not base64, and a well-formed base64 string must all be refused
  // as a key file.
  for (const char* broken : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    EXPECT_FALSE(PublicKey::from_encoded_file(broken)) << broken;
  }
}

TEST_F(MinisignTest, VerifiesPreHashedAndLegacySignatures) {
  EXPECT_TRUE(verify(public_key(*key_), key_->sign(package_), package_));
  EXPECT_TRUE(verify(public_key(*key_), key_->sign(package_, /*legacy=*/true), package_));
}

TEST_F(MinisignTest, RefusesAChangedPackageAnotherKeyOrAnEditedTrustedComment) {
  const std::string signature = key_->sign(package_);
  std::string flipped = package_;
  // Flipping one bit in one byte of the signed data must turn the result into a mismatch.
  flipped[5] ^= 0x01;
  EXPECT_EQ(verify(public_key(*key_), signature, flipped).error(), "the signature does not match");
  EXPECT_EQ(verify(public_key(*other_key_), signature, package_).error(), "the signature was made with another key");

  std::string edited = signature;
  // Replaces four characters inside the trusted comment, so the signature still parses but the
  // comment's own signature no longer covers the text.
  edited.replace(edited.find("tavo-connect test package"), 4, "evil");
  EXPECT_EQ(verify(public_key(*key_), edited, package_).error(), "the trusted comment's signature does not match");
  // Text with no signature line fails to parse; only failure is asserted here, not its message.
  EXPECT_FALSE(verify(public_key(*key_), "untrusted comment: x\nnot a signature\n", package_));
}

}  // namespace
}  // namespace tavo::shell::minisign
