/*
 * Reads and writes the relay records that commands carry, accepting each record either as a JSON
 * object or as an array of its values in field order. RecordFields resolves both forms into one
 * pointer per field name, in the order of a fixed name table. The readers then pull and type-check
 * each field by name through it. Nested records, such as the tool config inside a client config
 * input, go through the same class.
 */
#include "configuration/service_profile.h"

#include <algorithm>
#include <array>
#include <span>

namespace tavo::configuration {
namespace {

// The members of one record, found by name in the object form or by position in the
// array form.
class RecordFields {
 public:
  // The names span must outlive the returned object; every caller passes one of the
  // namespace-scope name arrays below.
  static Result<RecordFields> of(const json::Value& value, std::string_view record,
                                 std::span<const std::string_view> names) {
    RecordFields fields(names);
    if (value.is_object()) {
      // In object form an absent member leaves a null pointer in its slot, and extra members are
      // never looked at.
      for (const auto name : names) fields.values_.push_back(json::member(value, name));
      return fields;
    }
    if (value.is_array()) {
      // Example: a ToolConfigInput array ['<base>', '<model>'] has two elements and fits. A third
      // element is rejected with the invalid length message, which names the expected two.
      if (value.size() != names.size()) {
        return fail("invalid length " + std::to_string(value.size()) + ", expected struct " + std::string(record) +
                    " with " + std::to_string(names.size()) + " elements");
      }
      for (const auto& element : value) fields.values_.push_back(&element);
      return fields;
    }
    // Any other JSON type, such as a string or a number, fails with a type error naming the
    // record.
    return fail(json::invalid_type(value, "struct " + std::string(record)));
  }

  Result<const json::Value*> required(std::string_view name) const {
    const json::Value* found = at(name);
    if (found == nullptr) return fail(json::missing_field(name));
    return found;
  }
  Result<std::string> text(std::string_view name) const {
    TAVO_ASSIGN_OR_RETURN(const json::Value* found, required(name));
    return json::read_string(*found);
  }
  // A missing member or null reads as none.
  const json::Value* optional(std::string_view name) const {
    const json::Value* found = at(name);
    // An explicit null counts as absent, so the array form can leave an optional slot as null.
    return found == nullptr || found->is_null() ? nullptr : found;
  }

 private:
  explicit RecordFields(std::span<const std::string_view> names) : names_(names) {}
  const json::Value* at(std::string_view name) const {
    // values_ is filled in the same order as names_, so a name's position in the table is its
    // position in values_.
    const auto position = std::find(names_.begin(), names_.end(), name) - names_.begin();
    return values_[static_cast<std::size_t>(position)];
  }

  std::span<const std::string_view> names_;
  std::vector<const json::Value*> values_;
};

// This order is the array form's field order. It matches to_json, so a written record reads back
// in either form.
constexpr std::array<std::string_view, 10> kProfileFields = {
    "apiKey", "apiBase", "models", "model", "status", "expiresAt", "remainingCredits", "projectSlug", "portalOrigin",
    "targetClient"};
constexpr std::array<std::string_view, 3> kInputFields = {"apiKey", "tool", "config"};
constexpr std::array<std::string_view, 2> kToolConfigFields = {"baseUrl", "model"};

Result<ToolConfigInput> read_tool_config_input(const json::Value& value) {
  TAVO_ASSIGN_OR_RETURN(const auto fields, RecordFields::of(value, "ToolConfigInput", kToolConfigFields));
  ToolConfigInput config;
  TAVO_ASSIGN_OR_RETURN(config.base_url, fields.text("baseUrl"));
  TAVO_ASSIGN_OR_RETURN(config.model, fields.text("model"));
  return config;
}

}  // namespace

core::ServiceProfile ServiceProfile::core() const { return core::ServiceProfile{api_base, api_key, models, model}; }

json::Ordered to_json(const ServiceProfile& profile) {
  return {{"apiKey", profile.api_key},
          {"apiBase", profile.api_base},
          {"models", profile.models},
          {"model", profile.model},
          {"status", profile.status},
          {"expiresAt", profile.expires_at ? json::Ordered(*profile.expires_at) : json::Ordered(nullptr)},
          {"remainingCredits",
           profile.remaining_credits ? json::Ordered(*profile.remaining_credits) : json::Ordered(nullptr)},
          {"projectSlug", profile.project_slug},
          {"portalOrigin", profile.portal_origin},
          {"targetClient", profile.target_client}};
}

Result<ServiceProfile> read_service_profile(const json::Value& value) {
  TAVO_ASSIGN_OR_RETURN(const auto fields, RecordFields::of(value, "ServiceProfile", kProfileFields));
  ServiceProfile profile;
  TAVO_ASSIGN_OR_RETURN(profile.api_key, fields.text("apiKey"));
  TAVO_ASSIGN_OR_RETURN(profile.api_base, fields.text("apiBase"));
  // models must be present and read as a list of strings.
  TAVO_ASSIGN_OR_RETURN(const json::Value* models, fields.required("models"));
  TAVO_ASSIGN_OR_RETURN(profile.models, json::read_string_list(*models));
  TAVO_ASSIGN_OR_RETURN(profile.model, fields.text("model"));
  TAVO_ASSIGN_OR_RETURN(profile.status, fields.text("status"));
  // expiresAt and remainingCredits are the only fields that may be missing or null. A present
  // value of the wrong type still fails.
  if (const json::Value* expires = fields.optional("expiresAt")) {
    TAVO_ASSIGN_OR_RETURN(profile.expires_at, json::read_string(*expires));
  }
  if (const json::Value* credits = fields.optional("remainingCredits")) {
    TAVO_ASSIGN_OR_RETURN(profile.remaining_credits, json::read_f64(*credits));
  }
  TAVO_ASSIGN_OR_RETURN(profile.project_slug, fields.text("projectSlug"));
  TAVO_ASSIGN_OR_RETURN(profile.portal_origin, fields.text("portalOrigin"));
  TAVO_ASSIGN_OR_RETURN(profile.target_client, fields.text("targetClient"));
  return profile;
}

Result<ClientConfigInput> read_client_config_input(const json::Value& value) {
  TAVO_ASSIGN_OR_RETURN(const auto fields, RecordFields::of(value, "ClientConfigInput", kInputFields));
  ClientConfigInput input;
  TAVO_ASSIGN_OR_RETURN(input.api_key, fields.text("apiKey"));
  TAVO_ASSIGN_OR_RETURN(const json::Value* tool, fields.required("tool"));
  // tool is converted to a client kind by read_client_kind, and any failure there is passed on.
  TAVO_ASSIGN_OR_RETURN(input.tool, read_client_kind(*tool));
  TAVO_ASSIGN_OR_RETURN(const json::Value* config, fields.required("config"));
  // config is itself a record, so it may be an object or a two-element array.
  TAVO_ASSIGN_OR_RETURN(input.config, read_tool_config_input(*config));
  return input;
}

}  // namespace tavo::configuration
