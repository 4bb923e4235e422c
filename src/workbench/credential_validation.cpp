/*
 * Serves two pool commands that check a credential against the portal. validate_credential checks
 * the credential's length and the project slug, then fetches the customer's service access. It
 * requires a non-blank key and a known target client, and returns a ServiceProfile whose portal
 * origin is the canonical one. resolve_project sends a redemption code to the portal's resolve
 * endpoint with no redirects. parse_project_resolution_response then reads the reply envelope,
 * accepting only a successful one with a valid slug and a supported target client.
 */
#include "workbench/credential_validation.h"

#include <chrono>
#include <optional>

#include "configuration/planning.h"
#include "configuration/workbench_gateway.h"
#include "customer_account/service_access.h"
#include "platform/https.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::workbench {
namespace {

// Counted in bytes after trimming: "abcde" is refused and "abcdef" passes, while two three-byte
// CJK characters also pass.
constexpr std::size_t kShortestCredential = 6;  // bytes, after trimming
constexpr std::chrono::seconds kResolutionTimeout{20};

// success defaults to false, so an envelope without that member counts as a refusal.
struct ProjectResolutionEnvelope {
  bool success = false;
  std::optional<ProjectResolution> data;
  std::optional<std::string> message;
  std::optional<std::string> code;
  std::optional<std::string> request_id;
};

// Both members are required strings; an extra member is ignored by this reader.
Result<ProjectResolution> read_project_resolution(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct ProjectResolution"));
  ProjectResolution resolution;
  TAVO_ASSIGN_OR_RETURN(resolution.project_slug, json::required_field(value, "projectSlug", json::read_string));
  TAVO_ASSIGN_OR_RETURN(resolution.target_client, json::required_field(value, "targetClient", json::read_string));
  return resolution;
}

Result<ProjectResolutionEnvelope> read_envelope(std::string_view body) {
  // A parse failure is returned as is; parse_project_resolution_response replaces any envelope
  // error with its own text.
  TAVO_ASSIGN_OR_RETURN(const json::Value document, json::parse_strict(body));
  if (!document.is_object()) return fail(json::invalid_type(document, "struct ProjectResolutionEnvelope"));
  ProjectResolutionEnvelope envelope;
  // A null "success" is a wrong type, not an absence.
  if (const json::Value* success = json::member(document, "success")) {
    TAVO_ASSIGN_OR_RETURN(envelope.success, json::read_bool(*success));
  }
  // A present data member must be a valid resolution even in a refusal, otherwise the whole
  // envelope counts as unreadable.
  TAVO_ASSIGN_OR_RETURN(envelope.data, json::optional_field(document, "data", read_project_resolution));
  TAVO_ASSIGN_OR_RETURN(envelope.message, json::optional_field(document, "message", json::read_string));
  TAVO_ASSIGN_OR_RETURN(envelope.code, json::optional_field(document, "code", json::read_string));
  TAVO_ASSIGN_OR_RETURN(envelope.request_id, json::optional_field(document, "requestId", json::read_string));
  return envelope;
}

// The portal's message, or else the HTTP status text, followed by the code and request ID in that
// order when each is present.
std::string refusal_text(const ProjectResolutionEnvelope& envelope, std::uint16_t status) {
  std::string text = envelope.message ? *envelope.message : "工作台返回 HTTP " + std::to_string(status);
  if (envelope.code) text += "（错误代码：" + *envelope.code + "）";
  if (envelope.request_id) text += "（请求 ID：" + *envelope.request_id + "）";
  return text;
}

Result<std::string> resolution_request_body(std::string_view code) {
  // The code goes through the JSON serialiser rather than string joining, so quotes in it are
  // escaped; serialising can still fail.
  return json::to_compact(json::Value{{"code", std::string(code)}});
}

commands::Answer validate_credential_command(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const std::string credential, call.args.text("credential"));
  TAVO_ASSIGN_OR_RETURN(const std::string project_slug, call.args.text("projectSlug"));
  TAVO_ASSIGN_OR_RETURN(const std::string portal_origin, call.args.text("portalOrigin"));
  return commands::record_answer(validate_credential(credential, project_slug, portal_origin));
}

commands::Answer resolve_project_command(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const std::string credential, call.args.text("credential"));
  TAVO_ASSIGN_OR_RETURN(const std::string portal_origin, call.args.text("portalOrigin"));
  return commands::record_answer(resolve_project(credential, portal_origin));
}

}  // namespace

json::Ordered to_json(const ProjectResolution& resolution) {
  return {{"projectSlug", resolution.project_slug}, {"targetClient", resolution.target_client}};
}

Result<configuration::ServiceProfile> validate_credential(std::string_view credential, std::string_view project_slug,
                                                          std::string_view portal_origin) {
  // Only the trimmed length of the credential is checked in this function.
  if (text::trim(credential).size() < kShortestCredential) {
    return fail("请输入服务 Key 或先在账户面板兑换后再配置客户端。");
  }
  if (!configuration::workbench_gateway::is_valid_project_slug(text::trim(project_slug))) {
    return fail(configuration::workbench_gateway::kProjectSlugCharactersText);
  }
  TAVO_ASSIGN_OR_RETURN(customer_account::CustomerAccountAccess access,
                        customer_account::customer_service_access(portal_origin, project_slug, std::nullopt));
  // A blank key counts as none.
  if (text::trim(access.key).empty()) return fail("当前账户没有可用的服务 Key，请先兑换通用权益。");
  // The target client must name a known client kind; otherwise that lookup's error is returned.
  TAVO_RETURN_IF_ERROR(configuration::target_client_kind(access.target_client));
  // The canonical origin, as the access was fetched from: the saved connection later
  // tells the test portal from production by comparing it with the setting.
  TAVO_ASSIGN_OR_RETURN(std::string origin, configuration::workbench_gateway::allowed_portal_origin(portal_origin));
  // The single access model is both the model list and the chosen model; remaining credits stay
  // unknown.
  return configuration::ServiceProfile{.api_key = std::move(access.key),
                                       .api_base = std::move(access.gateway_url),
                                       .models = {access.model},
                                       .model = access.model,
                                       .status = "active",
                                       .expires_at = std::move(access.expires_at),
                                       .remaining_credits = std::nullopt,
                                       .project_slug = std::move(access.project_slug),
                                       .portal_origin = std::move(origin),
                                       .target_client = std::move(access.target_client)};
}

Result<ProjectResolution> resolve_project(std::string_view credential, std::string_view portal_origin) {
  const std::string_view code = text::trim(credential);
  // A value beginning with "sk-" is refused with the same text as one that is too short.
  if (code.size() < kShortestCredential || code.starts_with("sk-")) return fail("项目自动识别需要兑换码。");
  TAVO_ASSIGN_OR_RETURN(const std::string origin,
                        configuration::workbench_gateway::allowed_portal_origin(portal_origin));
  auto body = resolution_request_body(code);
  if (!body) return fail("初始化项目识别连接失败：" + body.error());

  using Phase = platform::https::Failure::Phase;
  // With redirects off, a redirect reply comes back as its own status and is judged by the parser
  // below.
  auto response = platform::https::perform({.method = "POST",
                                            .url = origin + "/api/redemption/resolve",
                                            .headers = {{"Origin", origin}, {"Content-Type", "application/json"}},
                                            .body = std::move(*body),
                                            .total_timeout = kResolutionTimeout,
                                            .redirects = platform::https::Redirects::None});
  if (!response) {
    const platform::https::Failure& failure = response.error();
    if (failure.phase == Phase::Setup) return fail("初始化项目识别连接失败：" + failure.description);
    if (failure.phase == Phase::Body) return fail("读取项目识别响应失败：" + failure.description);
    return fail("连接工作台失败：" + failure.description);
  }
  return parse_project_resolution_response(response->body, static_cast<std::uint16_t>(response->status));
}

Result<ProjectResolution> parse_project_resolution_response(std::string_view body, std::uint16_t status) {
  auto envelope = read_envelope(body);
  // The status is only quoted here: a 502 page that is not JSON becomes the unrecognised-content
  // text with 502.
  if (!envelope) return fail("工作台返回了无法识别的内容（HTTP " + std::to_string(status) + "）。");
  // The envelope is read before the status is judged so that a refusal can show the portal's
  // message, code and request ID.
  if (status < 200 || status > 299 || !envelope->success) return fail(refusal_text(*envelope, status));
  if (!envelope->data) return fail("工作台响应缺少项目识别数据。");
  if (!configuration::workbench_gateway::is_valid_project_slug(envelope->data->project_slug)) {
    return fail("工作台返回了无效项目标识。");
  }
  const std::string& target = envelope->data->target_client;
  // Only the two target client names in this line are accepted, compared exactly and
  // case-sensitively.
  if (target != "codex" && target != "workbuddy") return fail("工作台返回了暂不支持的目标客户端。");
  return std::move(*envelope->data);
}

void register_credential_commands(commands::CommandTable& table) {
  // Both commands block on portal requests of up to 20 seconds and run on the pool.
  table.add({"validate_credential", commands::RunsOn::Pool, validate_credential_command});
  table.add({"resolve_project", commands::RunsOn::Pool, resolve_project_command});
}

}  // namespace tavo::workbench
