/*
 * Masks keys for display, validates a service profile, and names the backup path that a plan's
 * preview shows.
 */
#include "core/model.h"

#include <algorithm>

#include "platform/text.h"

namespace tavo {

std::string mask_key(std::string_view key) { return "••••••" + std::string(text::last_scalars(key, 6)); }

namespace core {
namespace {

bool is_model_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

bool is_valid_model_id(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), is_model_id_char);
}

}  // namespace

CoreResult<void> ServiceProfile::validate() const {
  const bool http_scheme = api_base.starts_with("https://") || api_base.starts_with("http://");
  if (!http_scheme || api_base.find_first_of("\r\n\"") != std::string::npos) {
    return std::unexpected(CoreError::invalid_service("API 地址必须是有效的 HTTP(S) 地址"));
  }
  // A key made only of white space counts as empty.
  if (text::trim(api_key).empty()) return std::unexpected(CoreError::invalid_service("服务 Key 不能为空"));
  // The default model must appear in the list, so an empty model list always fails here.
  if (std::find(models.begin(), models.end(), model) == models.end()) {
    return std::unexpected(CoreError::invalid_service("默认模型必须包含在可用模型中"));
  }
  // This check runs after the membership check, so a profile whose default model is missing
  // reports that error first, even when ids also hold bad characters.
  if (!std::all_of(models.begin(), models.end(), is_valid_model_id)) {
    return std::unexpected(CoreError::invalid_service("模型 ID 包含不支持的字符"));
  }
  return {};
}

std::optional<std::filesystem::path> ChangePlan::preview_backup_path() const {
  // No expected content means the file did not exist, so there is nothing to back up.
  if (!expected_content) return std::nullopt;
  const auto name = config_path.filename().string();
  // The whole file name, extension included, is kept: config.toml gives
  // "config.toml.tavo-backup-on-apply", while an empty or non-UTF-8 name gives
  // "config.tavo-backup-on-apply".
  const std::string stem = !name.empty() && text::is_valid_utf8(name) ? name : "config";
  return backup_dir / (stem + ".tavo-backup-on-apply");
}

}  // namespace core
}  // namespace tavo
