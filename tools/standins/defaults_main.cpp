// Stand-in for /usr/bin/defaults: only `read <path without .plist> <Key>` of a top-level
// key of an XML property list.

#include <iostream>
#include <string>

#include "plist_xml.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "read") {
    std::cerr << "Usage: defaults read <domain> <key>\n";
    return 1;
  }
  const std::string domain = argv[2];
  const std::string file = domain.ends_with(".plist") ? domain : domain + ".plist";
  auto value = tavo::standins::read_plist_value(file, argv[3]);
  if (!value || !*value) {
    std::cerr << "\nThe domain/default pair of (" << domain << ", " << argv[3] << ") does not exist\n";
    return 1;
  }
  std::cout << **value << '\n';
  return 0;
}
