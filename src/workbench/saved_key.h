#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo::workbench {

// The relay key created through the workbench, kept in key.json with snake-case keys.
struct SavedKey {
  std::string customer_id;  // the signed-in customer when the key was created
  std::string key;
  std::vector<std::string> models;
  bool operator==(const SavedKey&) const = default;
};

json::Ordered to_json(const SavedKey& saved);

// The key stored for the customer signed in to the workbench whose state lies in
// `folder`, or why there is none usable. Writes nothing.
Result<SavedKey> configured_key_at(const std::filesystem::path& folder);

Status private_write(const std::filesystem::path& path, const SavedKey& saved);

}  // namespace tavo::workbench
