#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model.h"
#include "platform/json.h"

// Client JSON files that we rewrite: read strictly, written pretty with sorted keys.
namespace tavo::core {

// The file's content together with its parsed root.
struct JsonFile {
  std::optional<std::string> content;  // absent when the file does not exist
  json::Value root;
};

// An absent or empty file gives `empty`; otherwise exactly one JSON document (no
// byte-order mark), whose reader error is put after `error_prefix`.
CoreResult<json::Value> parse_document(const std::optional<std::string>& content, json::Value empty,
                                       std::string_view error_prefix);

using RootParser = CoreResult<json::Value> (*)(const std::optional<std::string>& content);

// Reads the file (absent is no error) and parses its root with the adapter's parser.
CoreResult<JsonFile> read_json_file(const std::filesystem::path& path, RootParser parse_root);

// Removes the elements of a JSON array for which `drop` holds, keeping the others' order.
template <class Predicate>
void erase_elements_if(json::Value& array, Predicate&& drop) {
  json::Value kept = json::Value::array();
  for (auto& element : array) {
    if (!drop(std::as_const(element))) kept.push_back(std::move(element));
  }
  array = std::move(kept);
}

// Pretty JSON (two-space indentation, keys sorted at every level) and one line feed.
CoreResult<std::string> serialize_document(const json::Value& root, std::string_view error_prefix);

}  // namespace tavo::core
