#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

// The customer portal's catalogue for the client application: ticker text, registration
// reward, customer-service groups and which client entries and sales channels are on.
namespace tavo::workbench::catalogue {

struct ClientSupportGroup {
  std::string label;
  std::string number;  // digits as text
};

struct ClientEntryVisibility {
  std::string client_id;
  bool visible = false;
};

struct ClientMarketplaceChannels {
  bool personal_shop = false;
  bool xianyu = false;
};

struct ClientEntriesSettings {
  std::vector<ClientEntryVisibility> entries;
  std::optional<ClientMarketplaceChannels> marketplace_channels;
};

json::Ordered to_json(const ClientSupportGroup& group);
json::Ordered to_json(const ClientEntryVisibility& entry);
json::Ordered to_json(const ClientMarketplaceChannels& channels);
// "marketplaceChannels" is left out when there are none.
json::Ordered to_json(const ClientEntriesSettings& settings);

// Reply records as the portal writes them.
Result<std::string> read_client_ticker_response(const json::Value& document);
Result<std::uint64_t> read_registration_reward_response(const json::Value& document);
Result<std::vector<ClientSupportGroup>> read_client_support_response(const json::Value& document);
Result<ClientEntriesSettings> read_client_entries_response(const json::Value& document);

// The first four groups whose number is 5 to 12 ASCII digits; a blank label becomes "QQ 群".
std::vector<ClientSupportGroup> visible_support_groups(const std::vector<ClientSupportGroup>& groups);
// One entry each for "codex" and "workbuddy", placed where the identifier first appears,
// visible as its last entry says.
std::vector<ClientEntryVisibility> visible_client_entries(const std::vector<ClientEntryVisibility>& entries);

Result<std::string> query_client_ticker(std::string_view portal_origin);
Result<std::uint64_t> query_registration_reward(std::string_view portal_origin);
Result<std::vector<ClientSupportGroup>> query_client_support(std::string_view portal_origin);
Result<ClientEntriesSettings> query_client_entries(std::string_view portal_origin);

}  // namespace tavo::workbench::catalogue
