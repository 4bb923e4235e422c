/*
 * Derives portal and relay addresses from the configured origins, resolving legacy project slugs
 * through the fixed rename table before they go into a path.
 */
#include "configuration/workbench_gateway.h"

#include "context.h"
#include "platform/text.h"

namespace tavo::configuration::workbench_gateway {
namespace {

// A legacy slug resolves to its current one; any other slug is used as given, untrimmed.
std::string resolved_project_slug(std::string_view slug) {
  // The renamed value views the constant table, and it is copied into the returned string just as
  // the original slug is.
  return std::string(renamed_project_slug(slug).value_or(slug));
}

std::string test_portal_project_api_base(std::string_view slug) {
  return context().settings.portal_test_origin + "/api/customer/" + std::string(slug) + "/v1";
}

}  // namespace

bool is_valid_project_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (const char c : slug) {
    // The check is byte by byte over ASCII, so uppercase letters, underscores and any non-ASCII
    // byte fail.
    const bool allowed = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string_view> renamed_project_slug(std::string_view slug) {
  const std::string_view trimmed = text::trim(slug);
  for (const auto& row : kLegacyProjectSlugs) {
    if (trimmed == row.legacy) return row.current;
  }
  return std::nullopt;
}

Result<std::string> allowed_portal_origin(std::string_view origin) {
  std::string_view candidate = text::trim(origin);
  while (candidate.ends_with('/')) candidate.remove_suffix(1);
  const Settings& settings = context().settings;
  if (candidate == settings.portal_production_origin) return settings.portal_production_origin;
  if (candidate == settings.portal_test_origin || candidate == kLoopbackOrigin) return settings.portal_test_origin;
  return fail(kInvalidOriginText);
}

std::string api_base_for_client(std::string_view portal_origin, ClientKind client, std::string_view project_slug) {
  const Settings& settings = context().settings;
  // Claude Code is checked first, so it always gets the route relay base, whatever the portal.
  if (client == ClientKind::ClaudeCode) return settings.route_relay_api_base;
  if (portal_origin == settings.portal_test_origin) {
    return test_portal_project_api_base(resolved_project_slug(project_slug));
  }
  // Outside the test portal, Codex uses the production /v1 base and every other client uses the
  // route relay.
  if (client == ClientKind::Codex) return settings.portal_production_origin + "/v1";
  return settings.route_relay_api_base;
}

std::string customer_account_endpoint(std::string_view portal_origin, std::string_view project_slug,
                                      std::string_view path) {
  return std::string(portal_origin) + "/api/customer/" + resolved_project_slug(project_slug) + "/account/" +
         std::string(path);
}

std::string replace_legacy_project_slug(std::string_view value) {
  std::string replaced(value);
  for (const auto& row : kLegacyProjectSlugs) {
    for (std::size_t at = replaced.find(row.legacy); at != std::string::npos;
         at = replaced.find(row.legacy, at + row.current.size())) {
      replaced.replace(at, row.legacy.size(), row.current);
    }
  }
  return replaced;
}

}  // namespace tavo::configuration::workbench_gateway
