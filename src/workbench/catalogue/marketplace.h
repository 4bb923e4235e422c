#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

// The product links a project publishes in the customer portal's marketplace: read,
// filtered to those that may be shown and put in display order. Nothing here opens them.
namespace tavo::workbench::catalogue {

struct ClientProductLink {
  std::string id;
  std::string title;
  std::string description;
  std::string price_label;
  std::string image_url;  // not validated
  std::string url;
  std::string channel;
  std::optional<std::string> target_client;
  std::optional<std::string> project_name;
  bool enabled = true;
  bool show_in_ticker = false;
  bool show_as_card = false;
  std::int32_t position = 0;
};

// The channel of a link whose reply names none.
std::string default_marketplace_channel();

Result<ClientProductLink> read_client_product_link(const json::Value& value);
// All 13 keys in field order, absent optional texts as null.
json::Ordered to_json(const ClientProductLink& link);
// The reply's "productLinks", in the portal's order.
Result<std::vector<ClientProductLink>> read_marketplace_response(const json::Value& document);

// The enabled links whose address is an http(s) URL, stably sorted by position.
std::vector<ClientProductLink> visible_marketplace_links(std::vector<ClientProductLink> links);

Result<std::vector<ClientProductLink>> query_marketplace(std::string_view project_slug,
                                                         std::string_view portal_origin);

}  // namespace tavo::workbench::catalogue
