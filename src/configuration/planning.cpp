/*
 * Checks a relay request and plans the change for the one client its project targets. The plans
 * are stored as the pending deployment, and their previews are answered. plan_changes passes a
 * profile from the page to plan_changes_inner with the workbench check on. apply_client_config
 * first derives the profile from the page's input, turns the check off and logs any planning
 * failure.
 */
#include "configuration/planning.h"

#include "core/base_url.h"
#include "core/client_paths.h"
#include "platform/text.h"
#include "telemetry/client_log.h"

namespace tavo::configuration {
namespace {

// The project of an apply_client_config request: Claude Code belongs to the "claude"
// project, whose target is Claude Desktop.
std::string_view project_name(ClientKind kind) {
  switch (kind) {
    case ClientKind::Codex:
      return "codex";
    case ClientKind::WorkBuddy:
      return "workbuddy";
    case ClientKind::Claude:
    case ClientKind::ClaudeCode:
      return "claude";
  }
  // Reached only for a value outside the enumeration. The empty name then fails in
  // target_client_kind with the "not set" text.
  return "";
}

Result<ServiceProfile> profile_from_input(const ClientConfigInput& input) {
  if (!input.config.base_url.starts_with("https://")) return fail("接口地址必须使用 HTTPS");
  // A key or model made only of whitespace counts as missing, yet the key is stored untrimmed.
  if (text::trim(input.api_key).empty() || text::trim(input.config.model).empty()) {
    return fail("站点下发的配置不完整，请重新登录后再试");
  }
  ServiceProfile profile;
  profile.api_key = input.api_key;
  // The base is stored after without_trailing_slashes; the model becomes both the single list
  // entry and the current model.
  profile.api_base = core::without_trailing_slashes(input.config.base_url);
  profile.models = {input.config.model};
  profile.model = input.config.model;
  profile.status = "active";
  // The target client is the project name itself, so a Claude Code request targets Claude Desktop
  // through "claude".
  profile.project_slug = std::string(project_name(input.tool));
  profile.target_client = profile.project_slug;
  return profile;
}

}  // namespace

Result<ClientKind> target_client_kind(std::string_view name) {
  if (name == "codex") return ClientKind::Codex;
  if (name == "workbuddy") return ClientKind::WorkBuddy;
  if (name == "claude") return ClientKind::Claude;
  if (name == "qoder") return fail("Qoder 适配器尚未启用，请先在工作台选择已支持的目标客户端。");
  return fail("这个项目还没有设置目标客户端，请先在工作台的项目管理中设置。");
}

json::Ordered preview_plan(ClientKind kind, const core::ChangePlan& plan) {
  json::Ordered actions = json::Ordered::array();
  for (const auto& line : plan.previews) actions.push_back(line.text);
  // backupPath becomes null when the plan has no preview backup.
  const auto backup = plan.preview_backup_path();
  return {{"clientId", client_id(kind)},
          {"clientName", display_name(kind)},
          {"configPath", plan.config_path.string()},
          {"backupPath", backup ? json::Ordered(backup->string()) : json::Ordered(nullptr)},
          {"actions", std::move(actions)},
          {"restartRequired", true}};
}

Result<json::Ordered> plan_changes_inner(const ServiceProfile& profile, const std::vector<ClientKind>& selected,
                                         commands::AppState& state, bool check_workbench_key) {
  TAVO_ASSIGN_OR_RETURN(const ClientKind target, target_client_kind(profile.target_client));
  // Exactly one client may be selected, and it must be the profile's target. For example,
  // selecting Codex together with WorkBuddy fails even when one of them is the target.
  if (selected.size() != 1 || selected.front() != target) {
    return fail("这个项目只能配置 " + std::string(display_name(target)) + "，请返回后重新验证兑换码。");
  }

  PendingDeployment deployment{.profile = profile.core(),
                               .billing = {profile.project_slug, profile.portal_origin, target},
                               .check_workbench_key = check_workbench_key};
  // Given the check above, this loop runs once. A failing plan returns before the pending
  // deployment is touched.
  for (const ClientKind kind : selected) {
    TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
    auto plan = client->plan(deployment.profile);
    if (!plan) return fail(plan.error().display());
    deployment.plans.push_back(std::move(*plan));
  }
  json::Ordered previews = json::Ordered::array();
  for (const auto& plan : deployment.plans) previews.push_back(preview_plan(plan.kind, plan));

  // The pending deployment is replaced only after every plan succeeded, so a failed call keeps the
  // previous one.
  TAVO_RETURN_IF_ERROR(state.pending_deployment.set(std::move(deployment)));
  return previews;
}

Result<json::Ordered> apply_client_config(const ClientConfigInput& input, commands::AppState& state) {
  TAVO_ASSIGN_OR_RETURN(const ServiceProfile profile, profile_from_input(input));
  // The workbench key check is off on this path.
  auto previews = plan_changes_inner(profile, {input.tool}, state, false);
  if (!previews) {
    // Only planning failures are logged; the input checks in profile_from_input return unlogged.
    telemetry::client_log("apply_client_config(" + std::string(debug_name(input.tool)) + ") 失败：" + previews.error());
  }
  return previews;
}

void register_planning_commands(commands::CommandTable& table) {
  table.add({"plan_changes", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto profile,
                                     call.args.record<ServiceProfile>("profile", read_service_profile));
               TAVO_ASSIGN_OR_RETURN(const auto selected, call.args.clients("selectedClients"));
               return plan_changes_inner(profile, selected, call.state, true);
             }});
  table.add({"apply_client_config", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto input,
                                     call.args.record<ClientConfigInput>("input", read_client_config_input));
               return apply_client_config(input, call.state);
             }});
}

}  // namespace tavo::configuration
