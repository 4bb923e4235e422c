#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "configuration/apply_result.h"
#include "core/billing_context.h"
#include "core/client_kind.h"
#include "platform/json.h"
#include "platform/result.h"

// The relay connection the user last applied, kept in service-profile.json so that it
// outlives the process: its normalisation for a client, and the commands that answer it
// and write it back into a client.
namespace tavo::configuration {

struct PersistedServiceProfile {
  std::string api_base;
  std::string api_key;
  std::vector<std::string> models;
  std::string default_model;
  std::string project_slug;
  std::string portal_origin;

  // requestUrl, apiKey, model, projectSlug, portalOrigin: what get_saved_connection answers.
  json::Ordered connection_details() const;
  bool operator==(const PersistedServiceProfile&) const = default;
};

// apiBase, apiKey, models, defaultModel, projectSlug, portalOrigin in this order.
json::Ordered to_json(const PersistedServiceProfile& profile);
// All six keys required with their types; other keys ignored.
Result<PersistedServiceProfile> read_persisted_service_profile(const json::Value& document);

Result<std::filesystem::path> service_profile_path();
// The stored profile; "尚未保存兑换后的连接资料。" when nothing is saved.
Result<PersistedServiceProfile> load_service_profile();
Status save_service_profile(const PersistedServiceProfile& profile);

struct NormalizedProfile {
  PersistedServiceProfile profile;
  bool changed = false;
};

// Renames a legacy project slug (inside the base too) and points one of the system's own
// relay bases at the one the kind is configured with. A user's own base is never touched.
NormalizedProfile normalize_persisted_profile(PersistedServiceProfile profile, ClientKind kind);

// The stored billing context, else one inferred from the clients' saved connections and
// saved.
Result<BillingContext> billing_context_or_inferred();

// Loads, normalises for the kind and saves when normalising changed the profile.
Result<PersistedServiceProfile> load_service_profile_for_client(ClientKind kind);

// The saved connection, rebuilt from the preferred client's own file when nothing is
// saved yet; none when it cannot be rebuilt.
Result<std::optional<PersistedServiceProfile>> get_saved_connection();

// Writes the saved connection back into one client, recorded for rollback.
Result<ApplyResult> restore_saved_connection(ClientKind kind, commands::AppState& state);

// get_saved_connection and restore_saved_connection.
void register_saved_connection_commands(commands::CommandTable& table);

}  // namespace tavo::configuration
