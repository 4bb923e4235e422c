// Stand-in for /usr/bin/codesign. A bundle's "signature" is the file
// Contents/_CodeSignature/CodeResources holding a SHA-256 over the bundle's tree (every
// other entry's relative path, and a file's bytes or a link's target, in path order):
//   codesign --sign - [--force] <bundle>                        writes the signature
//   codesign --verify [--deep] [--strict] [--verbose=N] <bundle> checks it
// A missing or stale signature fails verification with status 1 and a message on stderr.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSignatureFile = "Contents/_CodeSignature/CodeResources";

std::string tree_digest(const fs::path& bundle) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
    const fs::path relative = entry.path().lexically_relative(bundle);
    if (relative != kSignatureFile) entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  std::string manifest;
  for (const auto& relative : entries) {
    const fs::path path = bundle / relative;
    manifest += relative.string() + '\n';
    if (fs::is_symlink(path)) {
      manifest += "-> " + fs::read_symlink(path).string() + '\n';
    } else if (fs::is_regular_file(path)) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      manifest += tavo::platform::sha256_hex(bytes.str()) + '\n';
    }
  }
  return "tavo-standin-signature " + tavo::platform::sha256_hex(manifest) + '\n';
}

std::string read_signature(const fs::path& bundle) {
  std::ifstream in(bundle / kSignatureFile, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || !fs::is_directory(args.back())) {
    std::cerr << "Usage: codesign --sign - <bundle> | codesign --verify [options] <bundle>\n";
    return 1;
  }
  const fs::path bundle = args.back();
  try {
    if (args[0] == "--sign") {
      fs::create_directories(bundle / kSignatureFile.parent_path());
      std::ofstream(bundle / kSignatureFile, std::ios::binary | std::ios::trunc) << tree_digest(bundle);
      return 0;
    }
    if (args[0] == "--verify") {
      const std::string signature = read_signature(bundle);
      if (signature.empty()) {
        std::cerr << bundle.string() << ": code object is not signed at all\n";
        return 1;
      }
      if (signature != tree_digest(bundle)) {
        std::cerr << bundle.string() << ": a sealed resource is missing or invalid\n";
        return 1;
      }
      if (std::find(args.begin(), args.end(), "--verbose=1") != args.end()) {
        std::cerr << bundle.string() << ": valid on disk\n";
      }
      return 0;
    }
  } catch (const fs::filesystem_error& error) {
    std::cerr << "codesign: " << error.what() << '\n';
    return 1;
  }
  std::cerr << "codesign: unknown operation " << args[0] << '\n';
  return 1;
}
