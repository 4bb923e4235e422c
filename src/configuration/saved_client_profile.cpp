/*
 * Reads a client's own configuration file back into the key, request address, model and API shape
 * it currently uses. load_saved_client_profile reads the file as UTF-8 text and hands it to one
 * parser per client. Codex uses its TOML plus the key from the user environment, WorkBuddy its
 * models list and Claude Code its env section. Each parser fails with the page's text at the first
 * missing or unexpected value, and Claude Desktop is always refused.
 */
#include "configuration/saved_client_profile.h"

#include "configuration/session_key.h"
#include "core/base_url.h"
#include "core/client_paths.h"
#include "platform/file_io.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/toml.h"

namespace tavo::configuration {
namespace {

// The description used when the file reads but is not valid UTF-8, in the same place a read
// error's message goes.
constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

Result<std::string> read_config_text(ClientKind kind, const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  std::string description;
  if (!bytes) {
    description = bytes.error().message;
  } else if (!text::is_valid_utf8(*bytes)) {
    description = kNotUtf8Text;
  } else {
    return std::move(*bytes);
  }
  // Both failures share one message that names the client and the path.
  return fail("读取 " + std::string(display_name(kind)) + " 配置失败（" + path.string() + "）：" + description);
}

bool is_blank(std::string_view value) { return text::trim(value).empty(); }

// A string member that is not blank after trimming.
const std::string* filled_text(const json::Value& object, std::string_view key) {
  const json::Value* found = json::member(object, key);
  if (found == nullptr || !found->is_string()) return nullptr;
  const auto* value = found->get_ptr<const std::string*>();
  return is_blank(*value) ? nullptr : value;
}

Result<SavedClientProfile> saved_codex_profile(std::string_view config) {
  TAVO_ASSIGN_OR_RETURN(const auto key, read_user_environment(kSessionKeyName));
  // The key is checked first, so a missing key is reported even when the file would not parse.
  if (!key || is_blank(*key)) return fail("Codex 的 TAVO_API_KEY 尚未保存。");
  auto parsed = platform::parse_toml(config);
  if (!parsed) return fail("Codex config.toml 解析失败：" + parsed.error());
  const toml::table& document = *parsed;

  const auto model = document["model"].value<std::string>();
  if (!model || is_blank(*model)) return fail("Codex 配置缺少当前模型。");
  auto provider = document["model_provider"].value<std::string>();
  // An absent or empty provider shows as unset in the refusal.
  if (!provider || provider->empty()) provider = "未设置";
  // Only exactly "tavo_route" passes; the comparison is case-sensitive.
  if (*provider != "tavo_route") {
    return fail("Codex 当前没有启用 TAVO Route（当前服务商：" + *provider +
                "）。请点击“启动 Codex”重新启用配置并重启后再测试。");
  }
  const toml::table* route = document["model_providers"]["tavo_route"].as_table();
  if (route == nullptr) return fail("Codex 配置缺少 TAVO Route 服务商。");
  const auto base = (*route)["base_url"].value<std::string>();
  if (!base || is_blank(*base)) return fail("Codex 的 TAVO Route 配置缺少 API 地址。");
  const auto wire_api = (*route)["wire_api"].value<std::string>();
  // A missing wire_api fails too, since an empty optional never equals "responses".
  if (wire_api != "responses") {
    return fail(R"(Codex 的 TAVO Route 必须使用 Responses API（wire_api = "responses"）。请点击“启动 Codex”重新写入配置。)");
  }
  // Example: a base_url ending in "/v1/" becomes one ending in "/v1/responses". The key is
  // trimmed, but the model is not.
  return SavedClientProfile{.api_key = std::string(text::trim(*key)),
                            .request_url = core::without_trailing_slashes(*base) + std::string(request_ending(ApiShape::Responses)),
                            .model = *model,
                            .shape = ApiShape::Responses};
}

Result<SavedClientProfile> saved_workbuddy_profile(std::string_view config) {
  auto parsed = json::parse_strict(config);
  if (!parsed) return fail("WorkBuddy models.json 解析失败：" + parsed.error());
  const json::Value* entries = &*parsed;
  // The file may be a bare array or an object holding a models array.
  if (parsed->is_object()) {
    entries = json::member(*parsed, "models");
    if (entries == nullptr || !entries->is_array()) return fail("WorkBuddy 配置缺少 models 数组。");
  } else if (!parsed->is_array()) {
    return fail("WorkBuddy 配置格式无效。");
  }
  const json::Value* managed = nullptr;
  for (const auto& entry : *entries) {
    const json::Value* flag = json::member(entry, "tavoManaged");
    const json::Value* vendor = json::member(entry, "vendor");
    // The first entry flagged tavoManaged true or with vendor "TAVO" wins, and later managed
    // entries are ignored.
    if ((flag != nullptr && *flag == true) || (vendor != nullptr && *vendor == "TAVO")) {
      managed = &entry;
      break;
    }
  }
  if (managed == nullptr) return fail("WorkBuddy 没有已保存的 TAVO 模型。");
  SavedClientProfile saved{.shape = ApiShape::ChatCompletions};
  // Values are copied untrimmed, and the first missing one is named in the error. The url is taken
  // as the full request address.
  for (auto [name, target] : {std::pair{"apiKey", &saved.api_key}, std::pair{"url", &saved.request_url},
                              std::pair{"id", &saved.model}}) {
    const std::string* value = filled_text(*managed, name);
    if (value == nullptr) return fail("WorkBuddy 的 TAVO 模型缺少 " + std::string(name) + "。");
    *target = *value;
  }
  return saved;
}

Result<SavedClientProfile> saved_claude_code_profile(std::string_view config) {
  auto parsed = json::parse_strict(config);
  if (!parsed) return fail("Claude Code settings.json 解析失败：" + parsed.error());
  const json::Value* env = json::member(*parsed, "env");
  if (env == nullptr || !env->is_object()) return fail("Claude Code 配置缺少 env 段。");
  std::string base;
  SavedClientProfile saved{.shape = ApiShape::Messages};
  // All three values are trimmed, and the first blank or missing name ends the call.
  for (auto [name, target] : {std::pair{"ANTHROPIC_BASE_URL", &base}, std::pair{"ANTHROPIC_AUTH_TOKEN", &saved.api_key},
                              std::pair{"ANTHROPIC_MODEL", &saved.model}}) {
    const std::string* value = filled_text(*env, name);
    if (value == nullptr) return fail("Claude Code 的 env." + std::string(name) + " 尚未保存。");
    *target = std::string(text::trim(*value));
  }
  base = core::without_trailing_slashes(base);
  // A base already ending in /v1 gets "/messages" and any other base gets "/v1/messages". For
  // example, a base ending in "/api" becomes one ending in "/api/v1/messages".
  saved.request_url = base + (base.ends_with("/v1") ? "/messages" : "/v1/messages");
  return saved;
}

}  // namespace

std::string_view request_ending(ApiShape shape) {
  switch (shape) {
    case ApiShape::Responses:
      return "/responses";
    case ApiShape::ChatCompletions:
      return "/chat/completions";
    case ApiShape::Messages:
      return "/messages";
  }
  // Not reached for a value inside the enumeration.
  return "";
}

Result<SavedClientProfile> load_saved_client_profile(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(const ClientPaths client_paths, paths(kind));
  // Read errors and non-UTF-8 content stop here, before any parsing.
  TAVO_ASSIGN_OR_RETURN(const std::string config, read_config_text(kind, client_paths.config_path));
  switch (kind) {
    case ClientKind::Codex:
      return saved_codex_profile(config);
    case ClientKind::WorkBuddy:
      return saved_workbuddy_profile(config);
    case ClientKind::ClaudeCode:
      return saved_claude_code_profile(config);
    case ClientKind::Claude:
      break;
  }
  // Reached for Claude Desktop and for any kind outside the switch, always with this refusal.
  return fail("Claude Desktop 请用「接入Corvel网关」");
}

}  // namespace tavo::configuration
