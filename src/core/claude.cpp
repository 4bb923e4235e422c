/*
 * Reads and rewrites the settings.json of ClientKind::ClaudeCode. parse_root turns the file text
 * into a JSON object, and env_object_mut finds or creates its "env" member. The adapter then sets
 * or erases the four kManagedKeys entries there, and serialize produces the new text. plan and
 * plan_clear leave every other member as they found it. Each hands the new text, together with the
 * bytes it read, to a ChangePlan.
 */
#include "core/claude.h"

#include <array>

#include "core/install_probe.h"
#include "core/json_document.h"
#include "platform/text.h"

namespace tavo::core::claude {
namespace {

// Shared by parse_root and env_object_mut, so both report a root that is not an object with the
// same message.
constexpr std::string_view kRootNotObject = "Claude Code settings.json 根节点必须是对象";
// These are exactly the entries plan writes, and plan_clear erases these and no others, so any
// other env entries survive a clearing.
constexpr std::array<std::string_view, 4> kManagedKeys = {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN",
                                                          "ANTHROPIC_MODEL", "TAVO_MANAGED"};

}  // namespace

CoreResult<json::Value> parse_root(const std::optional<std::string>& content) {
  // The empty object is passed as the document for a file with no content, so a missing
  // settings.json plans like an empty one.
  auto root = parse_document(content, json::Value::object(), "Claude Code settings.json 解析失败：");
  if (!root) return root;
  // A valid document whose root is an array or a scalar is refused here, because later steps index
  // the root by key.
  if (!root->is_object()) return std::unexpected(CoreError::invalid_client(std::string(kRootNotObject)));
  return root;
}

CoreResult<json::Value*> env_object_mut(json::Value& root) {
  if (!root.is_object()) return std::unexpected(CoreError::invalid_client(std::string(kRootNotObject)));
  auto env = root.find("env");
  // A missing env is inserted as an empty object so plan has somewhere to write; plan_clear
  // removes it again if it is still empty afterwards.
  if (env == root.end()) env = root.emplace("env", json::Value::object()).first;
  // An env that exists but is not an object is refused rather than replaced, so its contents are
  // not overwritten.
  if (!env->is_object()) {
    return std::unexpected(CoreError::invalid_client("Claude Code settings.json 的 env 必须是对象"));
  }
  // The pointer points into root, so it is only valid while root lives and until "env" is erased
  // from it, which plan_clear does after its last use.
  return &*env;
}

std::string anthropic_base_url(std::string_view base) {
  base = text::trim(base);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.ends_with("/v1")) base.remove_suffix(3);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

CoreResult<std::string> serialize(const json::Value& root) {
  return serialize_document(root, "Claude Code settings.json 生成失败：");
}

}  // namespace tavo::core::claude

namespace tavo {
namespace {

// A string member that is not blank, trimmed.
std::optional<std::string> trimmed_text(const json::Value& object, std::string_view key) {
  // Values that are not strings count as absent, so a numeric TAVO_MANAGED of 1 does not mark the
  // file as managed.
  const json::Value* value = json::member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

using namespace core::claude;

CoreResult<Inspection> ClaudeAdapter::inspect() const {
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());

  Inspection inspection{ClientKind::ClaudeCode, paths().config_path};
  // Set from whether content was read at all, before env is examined, so a file without env still
  // reports as present.
  inspection.config_present = file->content.has_value();
  inspection.wire_api = "messages";
  const json::Value* env = json::member(file->root, "env");
  // Without an env object the result stays unmanaged, with no models, no base and no key hint.
  if (env == nullptr || !env->is_object()) return inspection;

  // Only the exact trimmed string "1" counts as managed, and only then is the provider named.
  inspection.managed = trimmed_text(*env, "TAVO_MANAGED") == "1";
  if (auto model = trimmed_text(*env, "ANTHROPIC_MODEL")) inspection.models.push_back(*model);
  if (inspection.managed) inspection.provider = "TAVO";
  inspection.api_base = trimmed_text(*env, "ANTHROPIC_BASE_URL");
  // The token itself never enters the inspection; only mask_key's form of it does.
  if (auto token = trimmed_text(*env, "ANTHROPIC_AUTH_TOKEN")) inspection.key_hint = mask_key(*token);
  return inspection;
}

CoreResult<core::ChangePlan> ClaudeAdapter::plan(const core::ServiceProfile& profile) const {
  // The profile is checked before the file is read, so an invalid profile fails without any I/O.
  if (auto valid = profile.validate(); !valid) return std::unexpected(valid.error());
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());
  auto env = env_object_mut(file->root);
  if (!env) return std::unexpected(env.error());

  // The same normalised base goes into the file and into the preview, so the preview shows what is
  // actually written.
  const std::string base = anthropic_base_url(profile.api_base);
  (**env)["ANTHROPIC_BASE_URL"] = base;
  (**env)["ANTHROPIC_AUTH_TOKEN"] = profile.api_key;
  (**env)["ANTHROPIC_MODEL"] = profile.model;
  (**env)["TAVO_MANAGED"] = "1";
  auto new_content = serialize(file->root);
  if (!new_content) return std::unexpected(new_content.error());

  // key_file_plan marks the plan as writing the key, because ANTHROPIC_AUTH_TOKEN now holds it;
  // the content read earlier becomes the plan's expected content.
  return key_file_plan({{"env.ANTHROPIC_BASE_URL", base},
                       {"env.ANTHROPIC_MODEL", profile.model},
                       {"permissions / hooks", "保留其余 Claude Code 设置，只替换Corvel注入的环境变量"}},
                       std::move(*new_content), std::move(file->content));
}

CoreResult<core::ChangePlan> ClaudeAdapter::plan_clear() const {
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());
  auto env = env_object_mut(file->root);
  if (!env) return std::unexpected(env.error());

  for (const auto key : kManagedKeys) (*env)->erase(std::string(key));
  // Drops an env that the clearing emptied, or that env_object_mut created, so clearing a file
  // that had no env adds none.
  if ((*env)->empty()) file->root.erase("env");
  auto new_content = serialize(file->root);
  if (!new_content) return std::unexpected(new_content.error());

  return file_plan({{"env", "移除Corvel注入的环境变量，保留其余 Claude Code 设置"}},
                   std::move(*new_content), std::move(file->content));
}

Detection ClaudeAdapter::detect() const {
  // RegularFile, because this kind's install candidates are executable files rather than bundles.
  return core::detect_file_client(ClientKind::ClaudeCode, paths(), core::InstallForm::RegularFile);
}

}  // namespace tavo
