#include "platform/toml.h"

#include <string>

namespace tavo::platform {

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return fail(std::string(error.description()) + " at line " + std::to_string(begin.line) + " column " +
                std::to_string(begin.column));
  }
}

}  // namespace tavo::platform
