/*
 * Reads the portal's marketplace reply into ClientProductLink records, writes a record back as
 * JSON, and picks the links that may be shown. query_marketplace trims and checks the slug and
 * resolves the canonical portal origin. It then builds the endpoint URL from the possibly renamed
 * slug and hands it to query_catalogue with read_marketplace_response as the reader. Finally it
 * passes the links through visible_marketplace_links. Nothing is kept between calls.
 */
#include "workbench/catalogue/marketplace.h"

#include <algorithm>
#include <chrono>

#include "commands/external_url.h"
#include "configuration/workbench_gateway.h"
#include "platform/json_fields.h"
#include "platform/text.h"
#include "workbench/catalogue/request.h"

namespace tavo::workbench::catalogue {
namespace {

// Every text is set, including `reading`, so fetch_catalogue_body reports a body that breaks
// mid-read with the reading prefix instead of judging the HTTP status first.
constexpr CatalogueTexts kMarketplaceTexts{
    .client = "初始化商城连接失败：",
    .connection = "连接商品服务失败：",
    .reading = "读取商城响应失败：",
    .status = "商品服务返回 HTTP ",
    .unreadable = "商品服务返回了无法识别的内容。",
};

// An absent value becomes JSON null rather than a missing key, so to_json always writes both
// optional members.
json::Ordered optional_text(const std::optional<std::string>& value) {
  return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

}  // namespace

std::string default_marketplace_channel() { return "xianyu"; }

// The first member that fails ends the read with its error. A missing imageUrl gives an empty
// string, a missing channel the default channel and a missing enabled true. targetClient and
// projectName may be absent, and every other member is required.
Result<ClientProductLink> read_client_product_link(const json::Value& value) {
  TAVO_RETURN_IF_ERROR(require_object(value, "ClientProductLink"));
  ClientProductLink link;
  TAVO_ASSIGN_OR_RETURN(link.id, json::required_field(value, "id", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.title, json::required_field(value, "title", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.description, json::required_field(value, "description", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.price_label, json::required_field(value, "priceLabel", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.image_url, field_or(value, "imageUrl", json::read_string, std::string()));
  TAVO_ASSIGN_OR_RETURN(link.url, json::required_field(value, "url", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.channel, field_or(value, "channel", json::read_string, default_marketplace_channel()));
  TAVO_ASSIGN_OR_RETURN(link.target_client, json::optional_field(value, "targetClient", json::read_string));
  TAVO_ASSIGN_OR_RETURN(link.project_name, json::optional_field(value, "projectName", json::read_string));
  // A link without the flag counts as enabled, so visible_marketplace_links keeps it if its URL
  // passes.
  TAVO_ASSIGN_OR_RETURN(link.enabled, field_or(value, "enabled", json::read_bool, true));
  TAVO_ASSIGN_OR_RETURN(link.show_in_ticker, json::required_field(value, "showInTicker", json::read_bool));
  TAVO_ASSIGN_OR_RETURN(link.show_as_card, json::required_field(value, "showAsCard", json::read_bool));
  TAVO_ASSIGN_OR_RETURN(link.position, json::required_field(value, "position", json::read_i32));
  return link;
}

json::Ordered to_json(const ClientProductLink& link) {
  return {{"id", link.id},
          {"title", link.title},
          {"description", link.description},
          {"priceLabel", link.price_label},
          {"imageUrl", link.image_url},
          {"url", link.url},
          {"channel", link.channel},
          {"targetClient", optional_text(link.target_client)},
          {"projectName", optional_text(link.project_name)},
          {"enabled", link.enabled},
          {"showInTicker", link.show_in_ticker},
          {"showAsCard", link.show_as_card},
          {"position", link.position}};
}

Result<std::vector<ClientProductLink>> read_marketplace_response(const json::Value& document) {
  TAVO_RETURN_IF_ERROR(require_object(document, "MarketplaceResponse"));
  // A reply without productLinks gives an empty list, not an error; a null there goes to the list
  // reader like any other value.
  return field_or(document, "productLinks", json::list_of(read_client_product_link),
                  std::vector<ClientProductLink>());
}

// Links are dropped before sorting. The sort is stable: positions 2, 1, 1 on links a, b, c give b,
// c, a, so ties keep the portal's order.
std::vector<ClientProductLink> visible_marketplace_links(std::vector<ClientProductLink> links) {
  std::erase_if(links, [](const ClientProductLink& link) {
    return !link.enabled || !commands::validated_external_url(link.url, commands::kGoodsLinkLabel);
  });
  std::ranges::stable_sort(links, std::less<>(), &ClientProductLink::position);
  return links;
}

Result<std::vector<ClientProductLink>> query_marketplace(std::string_view project_slug,
                                                         std::string_view portal_origin) {
  // The trimmed slug is both checked and used, so " demo " queries "demo".
  const std::string_view slug = text::trim(project_slug);
  if (!configuration::workbench_gateway::is_valid_project_slug(slug))
    return fail(configuration::workbench_gateway::kProjectSlugCharactersText);
  TAVO_ASSIGN_OR_RETURN(const std::string origin,
                        configuration::workbench_gateway::allowed_portal_origin(portal_origin));
  // A renamed slug replaces the given one only in the URL; without a rename the trimmed slug is
  // used.
  const std::string_view project = configuration::workbench_gateway::renamed_project_slug(slug).value_or(slug);
  // With project "demo" the URL is the origin followed by
  // "/api/redemption/demo/client-marketplace". The same canonical origin goes out as the Origin
  // header.
  const CatalogueQuery query{.url = origin + "/api/redemption/" + std::string(project) + "/client-marketplace",
                             .origin = origin,
                             .timeout = std::chrono::seconds(20),
                             .texts = kMarketplaceTexts};
  // Transport and status failures come back with the marketplace texts. A body that is not JSON,
  // or that the reader refuses, becomes the unreadable text.
  TAVO_ASSIGN_OR_RETURN(auto links, query_catalogue(query, read_marketplace_response));
  return visible_marketplace_links(std::move(links));
}

}  // namespace tavo::workbench::catalogue
