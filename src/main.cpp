#include <iostream>

#include "installer_mode.h"

int main(int argc, char** argv) {
  if (auto status = tavo::run_installer_mode(argc, argv)) return *status;
  std::cerr << "tavo-connect: the window is not built yet; use build/tavo-invoke to run commands headless.\n";
  return 1;
}
