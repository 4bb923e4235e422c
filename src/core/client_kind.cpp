/*
 * Maps each ClientKind to its id, display, debug and backup-folder names through one table indexed
 * by the enum's value. It reads kinds from JSON either as an id string or as a one-member object
 * whose value is null.
 */
#include "core/client_kind.h"

#include <string>
#include <vector>

namespace tavo {
namespace {

struct KindNames {
  std::string_view id;
  std::string_view display;
  std::string_view debug;
  std::string_view backup_folder;
};

// Rows must stay in enum order, because names indexes the table by the numeric value. Claude and
// ClaudeCode share the "claude" backup folder.
constexpr std::array<KindNames, 4> kNames = {{
    {"codex", "Codex", "Codex", "codex"},
    {"workbuddy", "WorkBuddy", "WorkBuddy", "workbuddy"},
    {"claude", "Claude Desktop", "Claude", "claude"},
    {"claude-code", "Claude Code", "ClaudeCode", "claude"},
}};

const KindNames& names(ClientKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string unknown_kind() { return json::unknown_variant({"codex", "workbuddy", "claude", "claude-code"}); }

}  // namespace

std::string_view client_id(ClientKind kind) { return names(kind).id; }
std::string_view display_name(ClientKind kind) { return names(kind).display; }
std::string_view debug_name(ClientKind kind) { return names(kind).debug; }
std::string_view backup_folder_name(ClientKind kind) { return names(kind).backup_folder; }

std::optional<ClientKind> client_kind_from_id(std::string_view id) {
  for (auto kind : kAllClientKinds) {
    if (client_id(kind) == id) return kind;
  }
  return std::nullopt;
}

Result<ClientKind> read_client_kind(const json::Value& value) {
  if (value.is_string()) {
    const auto& id = value.get_ref<const std::string&>();
    if (auto kind = client_kind_from_id(id)) return *kind;
    return fail(unknown_kind());
  }
  // {"claude-code": null} is accepted. Any other object, for example one with two members or with
  // a non-null value, falls through to the invalid-type error.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    const auto& id = value.begin().key();
    if (auto kind = client_kind_from_id(id)) return *kind;
    return fail(unknown_kind());
  }
  return fail(json::invalid_type(value, "string or map"));
}

Result<std::vector<ClientKind>> read_client_kind_list(const json::Value& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<ClientKind> kinds;
  for (const auto& item : value) {
    auto kind = read_client_kind(item);
    // The first bad item fails the whole list; duplicate kinds are kept as they appear.
    if (!kind) return fail(kind.error());
    kinds.push_back(*kind);
  }
  return kinds;
}

}  // namespace tavo
