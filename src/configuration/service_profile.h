#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/client_kind.h"
#include "core/model.h"
#include "platform/json.h"
#include "platform/result.h"

// The relay settings as commands carry them. Each record reads from a JSON object or
// from an array holding exactly its values in field order; nothing is trimmed or checked
// here (the adapters validate what they write).
namespace tavo::configuration {

struct ServiceProfile {
  std::string api_key;
  std::string api_base;
  std::vector<std::string> models;
  std::string model;
  std::string status;  // as the portal reports it
  std::optional<std::string> expires_at;
  std::optional<double> remaining_credits;
  std::string project_slug;
  std::string portal_origin;
  std::string target_client;  // checked by target_client_kind

  // The four values an adapter plans from, unchanged.
  core::ServiceProfile core() const;
};

// All ten keys in field order, null for an absent optional value.
json::Ordered to_json(const ServiceProfile& profile);
Result<ServiceProfile> read_service_profile(const json::Value& value);

// What one client is to call.
struct ToolConfigInput {
  std::string base_url;
  std::string model;
};

// The page's request to configure one client.
struct ClientConfigInput {
  std::string api_key;
  ClientKind tool = ClientKind::Codex;
  ToolConfigInput config;
};

Result<ClientConfigInput> read_client_config_input(const json::Value& value);

}  // namespace tavo::configuration
