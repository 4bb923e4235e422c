// Stand-in for /usr/libexec/PlistBuddy: only `-c "Print :<Key>" <file.plist>` of a
// top-level key of an XML property list.

#include <iostream>
#include <string>

#include "plist_xml.h"

int main(int argc, char** argv) {
  const std::string command = argc == 4 ? argv[2] : "";
  if (argc != 4 || std::string(argv[1]) != "-c" || !command.starts_with("Print :")) {
    std::cerr << "Usage: PlistBuddy -c \"Print :<Key>\" <file.plist>\n";
    return 1;
  }
  const std::string key = command.substr(std::string("Print :").size());
  auto value = tavo::standins::read_plist_value(argv[3], key);
  if (!value) {
    std::cerr << "Error Reading File: " << argv[3] << " (" << value.error() << ")\n";
    return 1;
  }
  if (!*value) {
    std::cerr << "Print: Entry, \":" << key << "\", Does Not Exist\n";
    return 1;
  }
  std::cout << **value << '\n';
  return 0;
}
