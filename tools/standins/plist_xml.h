#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// Reads one top-level key of an XML property list, as the macOS property-list tools
// print it: strings, numbers and dates as written, booleans as true/false.
namespace tavo::standins {

// None when the key is not in the top-level dictionary; an error when the file cannot
// be read or is not an XML property list we understand.
Result<std::optional<std::string>> read_plist_value(const std::filesystem::path& plist, std::string_view key);

}  // namespace tavo::standins
