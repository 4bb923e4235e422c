#include "platform/toml.h"

#include <string>

namespace tavo::platform {

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    // "Error while parsing key-value pair: expected '=', saw 'k'": what follows the colon
    // may quote the document (keys, values), so only the fixed part before it is kept.
    const std::string_view description = error.description();
    const std::string_view kind = description.substr(0, description.find(": "));
    const auto& begin = error.source().begin;
    return fail(std::string(kind) + " at line " + std::to_string(begin.line) + " column " +
                std::to_string(begin.column));
  }
}

}  // namespace tavo::platform
