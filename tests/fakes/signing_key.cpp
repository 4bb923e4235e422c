/*
 * Gives a test its own minisign key pair by running the minisign tool in a temporary folder. The
 * constructor generates key.pub and key.sec there, and each later call either reads those files or
 * runs the tool again. Any failed run throws, so a test cannot go on without a key or a signature.
 */
#include "fakes/signing_key.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/process.h"

namespace tavo::testing {
namespace {

void run_minisign(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "minisign";
  spec.args = std::move(args);
  auto output = platform::run(spec);
  // A run that could not start reports its error text, and one that exited with failure reports
  // its stderr.
  if (!output || !output->status.success()) {
    throw std::runtime_error("minisign failed: " + (output ? output->stderr_bytes : output.error()));
  }
}

}  // namespace

SigningKey::SigningKey() {
  run_minisign({"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
}

std::string SigningKey::encoded_public_key() const {
  const std::string file = read_text(dir_.path() / "key.pub");
  // EVP_EncodeBlock needs four characters for each started group of three bytes, plus one for the
  // NUL it writes: a 10-byte file takes 17, and the string is then cut to the returned 16.
  std::string encoded(4 * ((file.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(file.data()), static_cast<int>(file.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

std::string SigningKey::public_key_line() const {
  const std::string file = read_text(dir_.path() / "key.pub");
  // Skips the first line, which minisign writes as a comment, and returns the second line without
  // its newline.
  const auto start = file.find('\n') + 1;
  return file.substr(start, file.find('\n', start) - start);
}

std::string SigningKey::sign(std::string_view bytes, bool legacy) const {
  const auto message = dir_.path() / "message";
  const auto signature = dir_.path() / "message.minisig";
  write_text(message, std::string(bytes));
  std::vector<std::string> args = {"-S", "-s", (dir_.path() / "key.sec").string(), "-m", message.string(),
                                   "-x", signature.string(), "-t", "tavo-connect test package"};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return read_text(signature);
}

}  // namespace tavo::testing
