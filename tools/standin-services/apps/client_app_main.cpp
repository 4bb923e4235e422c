// A stand-in client application, as the stand-in services hand it out:
//   <program> --version   prints "<version> (<name>)", as the real clients do
//   <program> [file ...]  a desktop client stays open until it is signalled or its
//                         bundle is removed (uninstalled, or its temporary HOME deleted);
//                         the command-line client says what it is and ends
// TAVO_APP_NAME, TAVO_APP_VERSION and TAVO_APP_DESKTOP come from the build.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Where this program lies, or "" when the system cannot say.
const char* own_path() {
  static char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  return path;
}

bool exists(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (%s)\n", TAVO_APP_VERSION, TAVO_APP_NAME);
    return 0;
  }
  if (!TAVO_APP_DESKTOP) {
    std::printf("%s %s: the stand-in of this build has no sessions of its own.\n", TAVO_APP_NAME, TAVO_APP_VERSION);
    return 0;
  }
  // A copy left running would outlive the test or demo HOME it was installed into.
  const char* path = own_path();
  while (*path == '\0' || exists(path)) ::sleep(1);
  return 0;
}
