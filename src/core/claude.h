#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/client_adapter.h"
#include "platform/json.h"

// Claude Code's ~/.claude/settings.json: the relay goes into four entries of "env".
namespace tavo::core::claude {

// An absent or empty file reads as an empty object; anything else must be one JSON
// document whose root is an object.
CoreResult<json::Value> parse_root(const std::optional<std::string>& content);
// The "env" object inside the root, created when missing.
CoreResult<json::Value*> env_object_mut(json::Value& root);
// Trims, drops trailing slashes and one trailing "/v1".
std::string anthropic_base_url(std::string_view base);
// Pretty JSON with sorted keys and one final line feed.
CoreResult<std::string> serialize(const json::Value& root);

}  // namespace tavo::core::claude

namespace tavo {

class ClaudeAdapter final : public ClientAdapter {
 public:
  using ClientAdapter::ClientAdapter;

  ClientKind kind() const override { return ClientKind::ClaudeCode; }
  CoreResult<Inspection> inspect() const override;
  CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const override;
  CoreResult<core::ChangePlan> plan_clear() const override;
  Detection detect() const override;
};

}  // namespace tavo
