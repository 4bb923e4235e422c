#pragma once

#include <string_view>
#include <toml++/toml.h>

#include "platform/result.h"

namespace tavo::platform {

// Parses a TOML document; the error is the reader's description with its position.
Result<toml::table> parse_toml(std::string_view text);

}  // namespace tavo::platform
