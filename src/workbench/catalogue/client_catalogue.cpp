/*
 * Fetches four client catalogue records from the customer portal and shapes them for display. Each
 * query_ function builds a CatalogueQuery through client_catalogue_query and hands it, with a
 * reply reader, to query_catalogue. That query uses the origin accepted by allowed_portal_origin,
 * the endpoint path, a 15-second timeout and that endpoint's error texts. The reply is then
 * post-processed: the ticker is trimmed, support groups go through visible_support_groups, and
 * client entries through visible_client_entries. The readers check that the reply is an object and
 * pull named fields, and the to_json overloads write the records back with camel-case keys.
 */
#include "workbench/catalogue/client_catalogue.h"

#include <algorithm>
#include <chrono>

#include "configuration/workbench_gateway.h"
#include "platform/json_fields.h"
#include "platform/text.h"
#include "workbench/catalogue/request.h"

namespace tavo::workbench::catalogue {
namespace {

// Shared by all four catalogue queries.
constexpr std::chrono::seconds kCatalogueTimeout{15};
constexpr std::size_t kMaxSupportGroups = 4;
constexpr const char* kDefaultSupportLabel = "QQ 群";

// Per-stage texts handed to query_catalogue for its error messages; each endpoint has its own set.
constexpr CatalogueTexts kTickerTexts{
    .client = "初始化提示连接失败：",
    .connection = "连接提示服务失败：",
    .reading = "读取提示响应失败：",
    .status = "提示服务返回 HTTP ",
    .unreadable = "提示服务返回了无法识别的内容。",
};
// No reading text: this query judges the status before it reads the body.
constexpr CatalogueTexts kRegistrationRewardTexts{
    .client = "初始化注册奖励连接失败：",
    .connection = "读取注册奖励失败：",
    .reading = "",
    .status = "注册奖励服务返回 HTTP ",
    .unreadable = "注册奖励服务返回了无法识别的内容。",
};
constexpr CatalogueTexts kSupportTexts{
    .client = "初始化客服群连接失败：",
    .connection = "连接客服群服务失败：",
    .reading = "读取客服群响应失败：",
    .status = "客服群服务返回 HTTP ",
    .unreadable = "客服群服务返回了无法识别的内容。",
};
constexpr CatalogueTexts kEntriesTexts{
    .client = "初始化入口配置连接失败：",
    .connection = "连接入口配置服务失败：",
    .reading = "读取入口配置失败：",
    .status = "入口配置服务返回 HTTP ",
    .unreadable = "入口配置服务返回了无法识别的内容。",
};

// Fails before any request when the origin is not allowed. The URL is built from the origin that
// check returns, not from the raw argument, with the endpoint path appended directly.
Result<CatalogueQuery> client_catalogue_query(std::string_view portal_origin, std::string_view path,
                                              const CatalogueTexts& texts) {
  TAVO_ASSIGN_OR_RETURN(std::string origin, configuration::workbench_gateway::allowed_portal_origin(portal_origin));
  std::string url = origin + std::string(path);
  return CatalogueQuery{.url = std::move(url), .origin = std::move(origin), .timeout = kCatalogueTimeout,
                        .texts = texts};
}

Result<ClientSupportGroup> read_support_group(const json::Value& value) {
  TAVO_RETURN_IF_ERROR(require_object(value, "ClientSupportGroup"));
  ClientSupportGroup group;
  TAVO_ASSIGN_OR_RETURN(group.label, json::required_field(value, "label", json::read_string));
  TAVO_ASSIGN_OR_RETURN(group.number, json::required_field(value, "number", json::read_string));
  return group;
}

Result<ClientEntryVisibility> read_entry_visibility(const json::Value& value) {
  TAVO_RETURN_IF_ERROR(require_object(value, "ClientEntryVisibility"));
  ClientEntryVisibility entry;
  TAVO_ASSIGN_OR_RETURN(entry.client_id, json::required_field(value, "clientId", json::read_string));
  TAVO_ASSIGN_OR_RETURN(entry.visible, json::required_field(value, "visible", json::read_bool));
  return entry;
}

Result<ClientMarketplaceChannels> read_marketplace_channels(const json::Value& value) {
  TAVO_RETURN_IF_ERROR(require_object(value, "ClientMarketplaceChannels"));
  ClientMarketplaceChannels channels;
  TAVO_ASSIGN_OR_RETURN(channels.personal_shop, json::required_field(value, "personalShop", json::read_bool));
  TAVO_ASSIGN_OR_RETURN(channels.xianyu, json::required_field(value, "xianyu", json::read_bool));
  return channels;
}

// Exactly 5 to 12 ASCII digits: "12345" passes, while "1234", "12345a" and the empty string fail.
bool is_support_number(std::string_view number) {
  return number.size() >= 5 && number.size() <= 12 &&
         std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

json::Ordered to_json(const ClientSupportGroup& group) { return {{"label", group.label}, {"number", group.number}}; }

json::Ordered to_json(const ClientEntryVisibility& entry) {
  return {{"clientId", entry.client_id}, {"visible", entry.visible}};
}

json::Ordered to_json(const ClientMarketplaceChannels& channels) {
  return {{"personalShop", channels.personal_shop}, {"xianyu", channels.xianyu}};
}

json::Ordered to_json(const ClientEntriesSettings& settings) {
  json::Ordered entries = json::Ordered::array();
  for (const auto& entry : settings.entries) entries.push_back(to_json(entry));
  json::Ordered answer = {{"entries", std::move(entries)}};
  if (settings.marketplace_channels) answer["marketplaceChannels"] = to_json(*settings.marketplace_channels);
  return answer;
}

// A reply without "text" yields an empty string rather than an error.
Result<std::string> read_client_ticker_response(const json::Value& document) {
  TAVO_RETURN_IF_ERROR(require_object(document, "ClientTickerResponse"));
  return field_or(document, "text", json::read_string, std::string());
}

// Unlike the other replies, "points" is required.
Result<std::uint64_t> read_registration_reward_response(const json::Value& document) {
  TAVO_RETURN_IF_ERROR(require_object(document, "RegistrationRewardResponse"));
  return json::required_field(document, "points", json::read_u64);
}

// A reply without "groups" yields an empty list.
Result<std::vector<ClientSupportGroup>> read_client_support_response(const json::Value& document) {
  TAVO_RETURN_IF_ERROR(require_object(document, "ClientSupportResponse"));
  return field_or(document, "groups", json::list_of(read_support_group), std::vector<ClientSupportGroup>());
}

Result<ClientEntriesSettings> read_client_entries_response(const json::Value& document) {
  TAVO_RETURN_IF_ERROR(require_object(document, "ClientEntriesResponse"));
  ClientEntriesSettings settings;
  // Missing "entries" gives an empty list, and marketplace channels stay empty when that key is
  // absent.
  TAVO_ASSIGN_OR_RETURN(settings.entries, field_or(document, "entries", json::list_of(read_entry_visibility),
                                                   std::vector<ClientEntryVisibility>()));
  // The portal spells this key in snake case.
  TAVO_ASSIGN_OR_RETURN(settings.marketplace_channels,
                        json::optional_field(document, "marketplace_channels", read_marketplace_channels));
  return settings;
}

// The cap is checked before the number test, so invalid groups do not count toward it. For
// example, with six groups of which the second has a bad number, the result is the 1st, 3rd, 4th
// and 5th. Labels that are empty or only whitespace get the default label on the copy; the input
// is not changed.
std::vector<ClientSupportGroup> visible_support_groups(const std::vector<ClientSupportGroup>& groups) {
  std::vector<ClientSupportGroup> shown;
  for (const auto& group : groups) {
    if (shown.size() == kMaxSupportGroups) break;
    if (!is_support_number(group.number)) continue;
    shown.push_back(group);
    if (text::trim(group.label).empty()) shown.back().label = kDefaultSupportLabel;
  }
  return shown;
}

// Other identifiers are dropped, and matching is case-sensitive. A repeat only overwrites visible
// at the first position: [codex true, x, workbuddy false, codex false] gives [codex false,
// workbuddy false].
std::vector<ClientEntryVisibility> visible_client_entries(const std::vector<ClientEntryVisibility>& entries) {
  std::vector<ClientEntryVisibility> shown;
  for (const auto& entry : entries) {
    if (entry.client_id != "codex" && entry.client_id != "workbuddy") continue;
    const auto placed = std::ranges::find(shown, entry.client_id, &ClientEntryVisibility::client_id);
    if (placed == shown.end()) {
      shown.push_back(entry);
    } else {
      placed->visible = entry.visible;
    }
  }
  return shown;
}

Result<std::string> query_client_ticker(std::string_view portal_origin) {
  TAVO_ASSIGN_OR_RETURN(const CatalogueQuery query,
                        client_catalogue_query(portal_origin, "/api/client/ticker", kTickerTexts));
  TAVO_ASSIGN_OR_RETURN(const std::string ticker, query_catalogue(query, read_client_ticker_response));
  // Surrounding whitespace is trimmed from the text.
  return std::string(text::trim(ticker));
}

Result<std::uint64_t> query_registration_reward(std::string_view portal_origin) {
  TAVO_ASSIGN_OR_RETURN(const CatalogueQuery query, client_catalogue_query(portal_origin,
                                                                           "/api/client/registration-reward",
                                                                           kRegistrationRewardTexts));
  return query_catalogue(query, read_registration_reward_response);
}

Result<std::vector<ClientSupportGroup>> query_client_support(std::string_view portal_origin) {
  TAVO_ASSIGN_OR_RETURN(const CatalogueQuery query,
                        client_catalogue_query(portal_origin, "/api/client/support", kSupportTexts));
  TAVO_ASSIGN_OR_RETURN(const auto groups, query_catalogue(query, read_client_support_response));
  // Filtering is done here, so callers of this query never see groups that fail the number rule.
  return visible_support_groups(groups);
}

Result<ClientEntriesSettings> query_client_entries(std::string_view portal_origin) {
  TAVO_ASSIGN_OR_RETURN(const CatalogueQuery query,
                        client_catalogue_query(portal_origin, "/api/client/entries", kEntriesTexts));
  TAVO_ASSIGN_OR_RETURN(ClientEntriesSettings settings, query_catalogue(query, read_client_entries_response));
  // Only the entries are filtered; marketplace channels pass through as read.
  settings.entries = visible_client_entries(settings.entries);
  return settings;
}

}  // namespace tavo::workbench::catalogue
