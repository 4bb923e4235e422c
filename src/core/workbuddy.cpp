/*
 * Keeps WorkBuddy's models.json in step with a relay profile by replacing or removing TAVO-marked
 * entries while other models stay. parse_root accepts an array root, an object with a "models"
 * array, or a single entry object, which it wraps in an array. model_array reads entries without
 * touching the root, while model_array_mut adds an empty "models" array to an object that lacks
 * one. inspect reports on the first managed entry, plan swaps managed entries for one entry per
 * profile model, and plan_clear only removes them.
 */
#include "core/workbuddy.h"

#include <algorithm>

#include "core/base_url.h"
#include "core/install_probe.h"
#include "core/json_document.h"

namespace tavo::core::workbuddy {
namespace {

constexpr std::string_view kModelsNotArray = "WorkBuddy models 必须是数组";
constexpr std::string_view kBadRoot = "WorkBuddy 配置根节点必须是数组或对象";
constexpr std::string_view kChatCompletions = "/chat/completions";

CoreError invalid(std::string_view text) { return CoreError::invalid_client(std::string(text)); }

// Each model gets its own entry with the same key and url; both tavoManaged and vendor mark it, so
// is_managed_entry finds it by either. A base b gives the url b + "/chat/completions".
json::Value managed_entry(const ServiceProfile& profile, const std::string& base, const std::string& model) {
  return json::Value{{"apiKey", profile.api_key},
                     {"credits", "x1.00 credits"},
                     {"id", model},
                     {"maxInputTokens", 128000},
                     {"maxOutputTokens", 8192},
                     {"name", model},
                     {"supportsImages", false},
                     {"supportsReasoning", true},
                     {"supportsToolCall", true},
                     {"tavoManaged", true},
                     {"url", base + std::string(kChatCompletions)},
                     {"vendor", "TAVO"}};
}

CoreResult<std::string> serialize(const json::Value& root) {
  return serialize_document(root, "WorkBuddy JSON 生成失败：");
}

// The entries as they stand, without adding "models" to an object root.
CoreResult<const json::Value*> model_array(const json::Value& root) {
  // A static empty array is returned for an object root without "models", so inspect never has to
  // add that member to the parsed root.
  static const json::Value kNoEntries = json::Value::array();
  if (root.is_array()) return &root;
  if (!root.is_object()) return std::unexpected(invalid(kBadRoot));
  const json::Value* models = json::member(root, "models");
  if (models == nullptr) return &kNoEntries;
  if (!models->is_array()) return std::unexpected(invalid(kModelsNotArray));
  return models;
}

// Values that are not strings count as missing, so an entry with a numeric id is skipped rather
// than causing a failure.
std::optional<std::string> string_member(const json::Value& entry, std::string_view key) {
  const json::Value* value = json::member(entry, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The base address a managed entry's "url" was made from.
std::string base_of_url(std::string_view url) {
  while (url.ends_with(kChatCompletions)) url.remove_suffix(kChatCompletions.size());
  // Every trailing "/chat/completions" has been stripped, so "b/chat/completions/chat/completions"
  // gives back "b".
  return std::string(url);
}

}  // namespace

CoreResult<json::Value> parse_root(const std::optional<std::string>& content) {
  auto root = parse_document(content, json::Value::array(), "WorkBuddy models.json 解析失败：");
  // An object with an "id" is taken as one bare model entry and wrapped into a one-element array,
  // so a plan writes it back as an array; any other object keeps its shape and its entries are
  // read from "models".
  if (root && root->is_object() && root->contains("id")) return json::Value::array({std::move(*root)});
  return root;
}

CoreResult<json::Value*> model_array_mut(json::Value& root) {
  if (root.is_array()) return &root;
  if (!root.is_object()) return std::unexpected(invalid(kBadRoot));
  auto models = root.find("models");
  // An object root without "models" gets an empty array, so a plan still has a place to append its
  // entries.
  if (models == root.end()) models = root.emplace("models", json::Value::array()).first;
  // An existing "models" that is not an array is refused rather than overwritten.
  if (!models->is_array()) return std::unexpected(invalid(kModelsNotArray));
  return &*models;
}

bool is_managed_entry(const json::Value& entry) {
  if (!entry.is_object()) return false;
  const json::Value* managed = json::member(entry, "tavoManaged");
  const json::Value* vendor = json::member(entry, "vendor");
  // Either mark is enough: an entry with vendor "TAVO" and no flag, or with the flag and another
  // vendor, is still managed and gets removed by plan and plan_clear.
  return (managed != nullptr && *managed == true) || (vendor != nullptr && *vendor == "TAVO");
}

}  // namespace tavo::core::workbuddy

namespace tavo {

using namespace core::workbuddy;

CoreResult<Inspection> WorkBuddyAdapter::inspect() const {
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());
  auto entries = model_array(file->root);
  if (!entries) return std::unexpected(entries.error());

  Inspection inspection{ClientKind::WorkBuddy, paths().config_path};
  inspection.config_present = file->content.has_value();
  const json::Value* first_managed = nullptr;
  for (const auto& entry : **entries) {
    if (!is_managed_entry(entry)) continue;
    if (first_managed == nullptr) first_managed = &entry;
    // An entry without a string id still counts as first_managed but adds no model.
    if (auto id = string_member(entry, "id")) inspection.models.push_back(*id);
  }
  // managed follows the id list, so if no managed entry has a string id, managed stays false while
  // provider, base and key hint are still filled in below.
  inspection.managed = !inspection.models.empty();
  if (first_managed != nullptr) {
    inspection.provider = string_member(*first_managed, "vendor");
    if (auto url = string_member(*first_managed, "url")) inspection.api_base = base_of_url(*url);
    if (auto key = string_member(*first_managed, "apiKey")) inspection.key_hint = mask_key(*key);
  }
  return inspection;
}

CoreResult<core::ChangePlan> WorkBuddyAdapter::plan(const core::ServiceProfile& profile) const {
  // An invalid profile fails before the file is read.
  if (auto valid = profile.validate(); !valid) return std::unexpected(valid.error());
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());
  auto entries = model_array_mut(file->root);
  if (!entries) return std::unexpected(entries.error());

  // Old managed entries are removed before the new ones are appended, so reapplying never
  // duplicates them; unmanaged entries keep their order ahead of the new ones.
  core::erase_elements_if(**entries, is_managed_entry);
  // The url of each entry is built from this base, and the preview shows the same value.
  const std::string base = core::without_trailing_slashes(profile.api_base);
  for (const auto& model : profile.models) (*entries)->push_back(managed_entry(profile, base, model));
  auto new_content = serialize(file->root);
  if (!new_content) return std::unexpected(new_content.error());

  std::string model_list;
  // Joins the models with the Chinese enumeration comma, as "a、b、c"; a single model appears alone.
  for (const auto& model : profile.models) model_list += (model_list.empty() ? "" : "、") + model;
  // The new entries carry the profile's API key; this plan is made with key_file_plan, while
  // plan_clear, which adds no key, uses file_plan.
  return key_file_plan({{"provider", "替换 TAVO 受管模型，保留其他模型"}, {"base_url", base}, {"models", model_list}},
                       std::move(*new_content), std::move(file->content));
}

CoreResult<core::ChangePlan> WorkBuddyAdapter::plan_clear() const {
  auto file = core::read_json_file(paths().config_path, parse_root);
  if (!file) return std::unexpected(file.error());
  auto entries = model_array_mut(file->root);
  if (!entries) return std::unexpected(entries.error());

  // Clearing still rewrites the file: an absent file becomes "[]", a single-entry object root
  // becomes an array, and an object root without "models" gains an empty one.
  core::erase_elements_if(**entries, is_managed_entry);
  auto new_content = serialize(file->root);
  if (!new_content) return std::unexpected(new_content.error());

  return file_plan({{"models", "移除 TAVO 受管模型，保留其他 WorkBuddy 模型"}},
                   std::move(*new_content), std::move(file->content));
}

Detection WorkBuddyAdapter::detect() const {
  // WorkBuddy counts as installed when one of its candidates exists as a folder.
  return core::detect_file_client(ClientKind::WorkBuddy, paths(), core::InstallForm::Folder);
}

}  // namespace tavo
