#pragma once

#include <optional>
#include <string>

#include "core/client_adapter.h"
#include "platform/json.h"

// WorkBuddy's ~/.workbuddy/models.json: our entries are replaced, the user's kept.
namespace tavo::core::workbuddy {

// An absent or empty file reads as an empty array; a lone entry (an object with "id")
// as an array holding it.
CoreResult<json::Value> parse_root(const std::optional<std::string>& content);
// The array of entries: the root itself, or the root object's "models" (added when missing).
CoreResult<json::Value*> model_array_mut(json::Value& root);
// An entry this system wrote: `"tavoManaged": true` or `"vendor": "TAVO"`.
bool is_managed_entry(const json::Value& entry);

}  // namespace tavo::core::workbuddy

namespace tavo {

class WorkBuddyAdapter final : public ClientAdapter {
 public:
  using ClientAdapter::ClientAdapter;

  ClientKind kind() const override { return ClientKind::WorkBuddy; }
  CoreResult<Inspection> inspect() const override;
  CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const override;
  CoreResult<core::ChangePlan> plan_clear() const override;
  Detection detect() const override;
};

}  // namespace tavo
