/*
 * Finds the client's configuration libraries and, under the client change lock, writes one gateway
 * profile into each. Each profile is registered in that library's _meta.json index and marked
 * applied, and the earlier applied id is remembered so disabling can hand the mark back. An index
 * that exists but cannot be read or parsed stops the change for that library instead of being
 * overwritten. Status is taken from the first library that holds a parseable profile. The three
 * page commands wrap apply, status and disable.
 */
#include "configuration/claude_desktop.h"

#include <algorithm>

#include "core/base_url.h"
#include "core/change_lock.h"
#include "core/claude_desktop.h"
#include "core/json_document.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace tavo::configuration::claude_desktop {
namespace {

namespace fs = std::filesystem;
using core::claude_desktop::kGatewayProfileId;

// Held as std::string so it can be joined with ".json" and compared against JSON values.
const std::string kProfileId(kGatewayProfileId);

// The error_code overload makes a missing or unreadable path count as "not a folder" instead of
// throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

void add_root(std::vector<ConfigRoot>& roots, const fs::path& root) {
  if (!is_folder(root)) return;
  // A root already listed is skipped, so a folder reached from two bases is written only once.
  if (std::any_of(roots.begin(), roots.end(), [&](const ConfigRoot& known) { return known.root == root; })) return;
  roots.push_back({root, root / "configLibrary", root / "configLibrary" / "_meta.json"});
}

void add_claude_folders(std::vector<ConfigRoot>& roots, const fs::path& base) {
  // Claude-3p is listed before Claude, so status prefers it when both hold our profile.
  add_root(roots, base / "Claude-3p");
  add_root(roots, base / "Claude");
}

void add_package_roots(std::vector<ConfigRoot>& roots, const fs::path& packages) {
  std::error_code error;
  fs::directory_iterator entries(packages, error);
  // A Packages folder that is absent or unreadable adds nothing.
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Names that are not valid UTF-8 are skipped before the prefix test; only the two package-name
    // prefixes count.
    if (!text::is_valid_utf8(name) || !(name.starts_with("Claude_") || name.starts_with("AnthropicPBC.Claude_"))) {
      continue;
    }
    // Inside each matching package, LocalCache/Local is searched for the same two folder names.
    const fs::path local = entry.path() / "LocalCache" / "Local";
    if (is_folder(local)) add_claude_folders(roots, local);
  }
}

fs::path profile_path(const ConfigRoot& root) { return root.library / (kProfileId + ".json"); }

std::string write_failed(const fs::path& path, std::string_view reason) {
  return "写 " + path.string() + " 失败：" + std::string(reason);
}

// Each model becomes an entry whose label and name are both the model string; egress is open to
// every host and authentication uses a bearer token.
json::Value build_profile(std::string_view base_url, std::string_view api_key, const std::vector<std::string>& models) {
  json::Value inference_models = json::Value::array();
  for (const auto& model : models) inference_models.push_back({{"labelOverride", model}, {"name", model}});
  return {{"coworkEgressAllowedHosts", {"*"}},
          {"disableDeploymentModeChooser", true},
          {"inferenceGatewayApiKey", api_key},
          {"inferenceGatewayAuthScheme", "bearer"},
          {"inferenceGatewayBaseUrl", base_url},
          {"inferenceModels", std::move(inference_models)},
          {"inferenceProvider", "gateway"}};
}

// Entries that are not objects, or whose id differs in any way, are not ours.
bool is_our_entry(const json::Value& entry) {
  const json::Value* id = entry.is_object() ? json::member(entry, "id") : nullptr;
  return id != nullptr && *id == kProfileId;
}

bool applies_ours(const json::Value& meta) {
  const json::Value* applied = json::member(meta, "appliedId");
  return applied != nullptr && *applied == kProfileId;
}

// Any earlier entry of ours is dropped and a fresh one appended, so repeated applies leave exactly
// one entry. A missing or non-array "entries" starts as a new array. The old applied id is saved
// only when it belongs to another profile, so a second apply does not overwrite it with our own
// id.
void merge_meta(json::Value& meta) {
  json::Value entries = meta.contains("entries") && meta["entries"].is_array() ? meta["entries"] : json::Value::array();
  core::erase_elements_if(entries, is_our_entry);
  entries.push_back({{"id", kProfileId}, {"name", kEntryName}});
  meta["entries"] = std::move(entries);
  if (meta.contains("appliedId") && !applies_ours(meta)) meta["previousAppliedId"] = meta["appliedId"];
  meta["appliedId"] = kProfileId;
}

// Our entries are always removed, but the applied mark changes only when it is ours: it goes back
// to previousAppliedId, or is removed when none was saved.
void unmerge_meta(json::Value& meta) {
  if (meta.contains("entries") && meta["entries"].is_array()) core::erase_elements_if(meta["entries"], is_our_entry);
  if (!applies_ours(meta)) return;
  if (meta.contains("previousAppliedId")) {
    meta["appliedId"] = meta["previousAppliedId"];
    meta.erase("previousAppliedId");
  } else {
    meta.erase("appliedId");
  }
}

// The index we are about to rewrite. Only a missing one starts empty: one that exists
// but cannot be read or parsed holds the user's other profiles and is left alone.
Result<json::Value> meta_for_rewrite(const fs::path& meta) {
  auto bytes = platform::read_file(meta);
  if (!bytes) {
    if (bytes.error().not_found()) return json::Value::object();
    return fail(write_failed(meta, bytes.error().message));
  }
  auto parsed = json::parse_strict(*bytes, {.allow_bom = true});
  if (!parsed) return fail(write_failed(meta, parsed.error()));
  // Valid JSON that is not an object starts over as an empty object.
  if (!parsed->is_object()) return json::Value::object();
  return std::move(*parsed);
}

Status write_file(const fs::path& path, const json::Value& value, atomic_file::WriteOptions options = {}) {
  auto written = atomic_file::write_json_keep_bom(path, value, options);
  if (!written) return fail(write_failed(path, written.error().message));
  return {};
}

Status apply_to(const ConfigRoot& root, const json::Value& profile) {
  std::error_code error;
  // Creating the library first lets the profile be written into a library that did not exist
  // before.
  fs::create_directories(root.library, error);
  if (error) return fail("创建 " + root.library.string() + " 失败：" + platform::os_error_text(error));
  // The index is read before any write, so an unreadable index stops this library before the
  // profile file is created.
  TAVO_ASSIGN_OR_RETURN(auto meta, meta_for_rewrite(root.meta));
  // The profile holds the relay key.
  TAVO_RETURN_IF_ERROR(write_file(profile_path(root), profile, {.private_file = true}));
  // The index is changed only after the profile file was written, so it never applies a profile
  // that failed to write.
  merge_meta(meta);
  return write_file(root.meta, meta);
}

// Every step is tried; the last failure is the one reported.
Status disable_in(const ConfigRoot& root) {
  Status outcome;
  const fs::path profile = profile_path(root);
  std::error_code error;
  // symlink_status makes a dangling link count as present, so it is removed too. A removal failure
  // is recorded, but the index is still cleaned.
  if (fs::exists(fs::symlink_status(profile, error))) {
    fs::remove(profile, error);
    if (error) outcome = fail("删除 " + profile.string() + " 失败：" + platform::os_error_text(error));
  }
  auto meta = meta_for_rewrite(root.meta);
  // An unreadable index returns at once and replaces any earlier profile-removal failure.
  if (!meta) return fail(meta.error());
  unmerge_meta(*meta);
  // A failed index write is reported in preference to a profile-removal failure.
  if (auto written = write_file(root.meta, *meta); !written) return written;
  return outcome;
}

// The file's JSON object (a leading byte-order mark allowed); none on any failure.
std::optional<json::Value> read_object(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = json::parse_strict(*bytes, {.allow_bom = true});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

json::Ordered ClaudeDesktopStatus::to_json() const {
  return {{"installed", installed},
          {"configured", configured},
          {"applied", applied},
          {"gateway", gateway ? json::Ordered(*gateway) : json::Ordered(nullptr)},
          {"models", models}};
}

std::vector<ConfigRoot> config_roots() {
  std::vector<ConfigRoot> roots;
  if (auto app_data = platform::local_app_data()) add_claude_folders(roots, *app_data);
  std::optional<fs::path> base;
  // XDG_CONFIG_HOME takes precedence over ~/.config. With neither available, only the
  // application-data roots are searched.
  if (auto xdg = platform::env_var("XDG_CONFIG_HOME")) {
    base = fs::path(*xdg);
  } else if (auto home = platform::home_only()) {
    base = *home / ".config";
  }
  if (base) {
    add_claude_folders(roots, *base);
    add_package_roots(roots, *base / "Packages");
  }
  return roots;
}

Result<std::vector<fs::path>> apply(std::string_view base_url, std::string_view api_key,
                                    const std::vector<std::string>& models) {
  // Both inputs are checked before the lock is taken or anything is searched.
  if (models.empty()) return fail("模型列表为空，无法接入");
  if (text::trim(api_key).empty()) return fail("API Key 为空，无法接入");
  // The lock is held until return, covering every library written.
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  const auto roots = config_roots();
  if (roots.empty()) return fail("没有找到 Claude Desktop 的配置目录（未安装或从未启动过）");

  const json::Value profile = build_profile(base_url, api_key, models);
  std::vector<fs::path> written;
  std::optional<std::string> last_failure;
  // Every library is attempted even after one fails. The list of written paths is returned only
  // when none failed.
  for (const auto& root : roots) {
    if (auto applied = apply_to(root, profile); !applied) {
      last_failure = applied.error();
    } else {
      written.push_back(profile_path(root));
    }
  }
  // Success in one library must not hide that another still points elsewhere.
  if (last_failure) return fail(*last_failure);
  return written;
}

ClaudeDesktopStatus status() {
  ClaudeDesktopStatus status;
  const auto roots = config_roots();
  // Installed only means that at least one library folder exists.
  status.installed = !roots.empty();
  for (const auto& root : roots) {
    const auto profile = read_object(profile_path(root));
    // Libraries without a readable object profile are skipped. The first one that has such a
    // profile decides every remaining field, and the loop then stops.
    if (!profile) continue;
    status.configured = true;
    // Applied is read from that same library's index; an unreadable index counts as not applied.
    status.applied = applies_ours(read_meta(root.meta));
    if (auto base = json::member(*profile, "inferenceGatewayBaseUrl"); base && base->is_string()) {
      status.gateway = base->get<std::string>();
    }
    if (auto listed = json::member(*profile, "inferenceModels"); listed && listed->is_array()) {
      for (const auto& model : *listed) {
        const json::Value* name = model.is_object() ? json::member(model, "name") : nullptr;
        // Model entries that are not objects, or that lack a string name, are skipped silently.
        if (name != nullptr && name->is_string()) status.models.push_back(name->get<std::string>());
      }
    }
    break;
  }
  return status;
}

Status disable() {
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  Status outcome;
  // Every root is tried; the last failure is reported, and finding no roots counts as success.
  for (const auto& root : config_roots()) {
    if (auto disabled = disable_in(root); !disabled) outcome = disabled;
  }
  return outcome;
}

json::Value read_meta(const fs::path& meta) { return read_object(meta).value_or(json::Value::object()); }

void register_claude_desktop_commands(commands::CommandTable& table) {
  table.add({"claude_desktop_status", commands::RunsOn::Main,
             [](commands::Invocation&) -> commands::Answer { return status().to_json(); }});
  table.add({"apply_claude_desktop_config", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto base_url, call.args.text("baseUrl"));
               TAVO_ASSIGN_OR_RETURN(const auto api_key, call.args.text("apiKey"));
               TAVO_ASSIGN_OR_RETURN(const auto models, call.args.texts("models"));
               // The scheme check runs on the trimmed, normalised URL, and that same value is what
               // gets written into the profiles.
               const std::string base = core::without_trailing_slashes(text::trim(base_url));
               if (!base.starts_with("http://") && !base.starts_with("https://")) {
                 return fail("网关地址必须以 http:// 或 https:// 开头");
               }
               // The answer is the array of profile file paths that were written.
               TAVO_ASSIGN_OR_RETURN(const auto written, apply(base, text::trim(api_key), models));
               json::Ordered paths = json::Ordered::array();
               for (const auto& path : written) paths.push_back(path.string());
               return paths;
             }});
  table.add({"disable_claude_desktop_config", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               TAVO_RETURN_IF_ERROR(disable());
               return json::Ordered(nullptr);
             }});
}

}  // namespace tavo::configuration::claude_desktop
