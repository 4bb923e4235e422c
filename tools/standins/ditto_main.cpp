// Stand-in for /usr/bin/ditto: `ditto [--option ...] <source> <destination>` copies the
// source tree to the destination, keeping permission bits and symbolic links. The
// options (--rsrc, --extattr, --acl) name macOS metadata this platform does not have and
// are accepted and ignored.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--")) paths.push_back(arg);
  }
  if (paths.size() != 2) {
    std::cerr << "Usage: ditto [--option ...] <source> <destination>\n";
    return 1;
  }
  std::error_code error;
  fs::copy(paths[0], paths[1], fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    std::cerr << "ditto: " << paths[0] << ": " << error.message() << '\n';
    return 1;
  }
  return 0;
}
