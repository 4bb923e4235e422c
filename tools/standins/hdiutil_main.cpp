// Stand-in for /usr/bin/hdiutil. A "disk image" here is a tar archive of the image's
// root folder:
//   hdiutil create -srcfolder <folder> <image>     archives the folder's content
//   hdiutil attach -nobrowse -readonly -mountpoint <folder> <image>
//                                                  unpacks it into the existing folder
//   hdiutil detach [-force] <folder>               empties the folder (it stays, as a
//                                                  real mount point does after detach)
// Exit status 1 with a message on stderr for anything else or any failure.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

int run_tar(std::vector<std::string> args) {
  tavo::platform::ProcessSpec spec{.program = "tar", .args = std::move(args)};
  spec.stdout_mode = tavo::platform::Stdio::Null;
  auto output = tavo::platform::run(spec);
  if (!output) {
    std::cerr << "hdiutil: " << output.error() << '\n';
    return 1;
  }
  if (!output->status.success()) {
    std::cerr << "hdiutil: the image could not be read: " << output->stderr_bytes;
    return 1;
  }
  return 0;
}

int detach(const fs::path& mount) {
  std::error_code error;
  if (!fs::is_directory(mount, error)) {
    std::cerr << "hdiutil: detach failed - No such file or directory\n";
    return 1;
  }
  for (const auto& entry : fs::directory_iterator(mount, error)) fs::remove_all(entry.path(), error);
  if (error) {
    std::cerr << "hdiutil: detach failed - " << error.message() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "create" && args[1] == "-srcfolder") {
    return run_tar({"-cf", args[3], "-C", args[2], "."});
  }
  if (args.size() == 6 && args[0] == "attach" && args[1] == "-nobrowse" && args[2] == "-readonly" &&
      args[3] == "-mountpoint") {
    return run_tar({"-xf", args[5], "-C", args[4]});
  }
  if (args.size() == 2 && args[0] == "detach") return detach(args[1]);
  if (args.size() == 3 && args[0] == "detach" && args[1] == "-force") return detach(args[2]);
  std::cerr << "Usage: hdiutil create -srcfolder <folder> <image> | attach -nobrowse -readonly -mountpoint <folder> "
               "<image> | detach [-force] <folder>\n";
  return 1;
}
