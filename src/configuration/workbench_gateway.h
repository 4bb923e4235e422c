#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/client_kind.h"
#include "platform/result.h"

// Which instance of the customer portal the system talks to, and how addresses on it and
// on the route relay are formed. Pure functions over text and the settings' origins.
namespace tavo::configuration::workbench_gateway {

// Accepted in place of the test portal origin (a portal run on this machine).
inline constexpr std::string_view kLoopbackOrigin = "http://127.0.0.1:13700";
inline constexpr const char* kInvalidOriginText = "兑换数据来源无效，请选择正式站或测试站。";

// Project slugs that were renamed; the rows are applied in this order.
struct LegacyProjectSlug {
  std::string_view legacy;
  std::string_view current;
};
inline constexpr std::array<LegacyProjectSlug, 2> kLegacyProjectSlugs = {{
    {"codex-8debbf98", "codex"},
    {"workbuddy-e6677369", "workbuddy"},
}};

inline constexpr const char* kProjectSlugCharactersText = "项目标识只能包含小写字母、数字和连字符。";

// A project slug as the portal names projects: not empty, only "-", "0"-"9" and "a"-"z".
bool is_valid_project_slug(std::string_view slug);

// The current slug when `slug`, trimmed, is exactly a legacy slug.
std::optional<std::string_view> renamed_project_slug(std::string_view slug);

// The canonical origin (production or test) for an origin from a command or a stored
// record, or kInvalidOriginText.
Result<std::string> allowed_portal_origin(std::string_view origin);

// The API base address that `client` is configured with for a project of a portal.
std::string api_base_for_client(std::string_view portal_origin, ClientKind client, std::string_view project_slug);

// "<origin>/api/customer/<slug>/account/<path>"; nothing is escaped (callers pass a
// validated slug and fixed paths).
std::string customer_account_endpoint(std::string_view portal_origin, std::string_view project_slug,
                                      std::string_view path);

// Every occurrence of each legacy slug replaced, anywhere in the text.
std::string replace_legacy_project_slug(std::string_view value);

}  // namespace tavo::configuration::workbench_gateway
