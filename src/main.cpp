#include <iostream>

int main() {
  std::cerr << "tavo-connect: the window is not built yet; use build/tavo-invoke to run commands headless.\n";
  return 1;
}
