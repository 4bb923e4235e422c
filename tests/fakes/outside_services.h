#pragma once

#include <string>

#include "context.h"

namespace tavo::testing {

// Settings whose every outside address (both portals, the workbench, the mirrors, the
// registry, the install script and the sign-in service) lies at `origin`, an https
// origin on 127.0.0.1 whose certificate is the tests' own.
Context outside_services_at(const std::string& origin);

}  // namespace tavo::testing
