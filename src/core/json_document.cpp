/*
 * Reads, parses and writes client JSON documents, wrapping parser and writer failures as
 * invalid-client errors whose text begins with the caller's prefix.
 */
#include "core/json_document.h"

#include "core/filesystem.h"

namespace tavo::core {

CoreResult<json::Value> parse_document(const std::optional<std::string>& content, json::Value empty,
                                       std::string_view error_prefix) {
  // Empty and absent files alike give the caller's default root, for example an empty array for
  // WorkBuddy.
  if (!content || content->empty()) return empty;
  auto parsed = json::parse_strict(*content);
  if (!parsed) return std::unexpected(CoreError::invalid_client(std::string(error_prefix) + parsed.error()));
  return std::move(*parsed);
}

CoreResult<JsonFile> read_json_file(const std::filesystem::path& path, RootParser parse_root) {
  auto content = filesystem::read_optional(path);
  if (!content) return std::unexpected(content.error());
  // The adapter's parser decides the root's shape; the raw content is kept beside it so a plan can
  // later check that the file is unchanged.
  auto root = parse_root(*content);
  if (!root) return std::unexpected(root.error());
  return JsonFile{std::move(*content), std::move(*root)};
}

CoreResult<std::string> serialize_document(const json::Value& root, std::string_view error_prefix) {
  auto text = json::to_pretty(root);
  if (!text) return std::unexpected(CoreError::invalid_client(std::string(error_prefix) + text.error()));
  // The serializer's output gets one trailing line feed added.
  return *text + "\n";
}

}  // namespace tavo::core
