#pragma once

#include <string>
#include <system_error>

namespace tavo {

// The errors of the configuration core, each with its user-facing text.
class CoreError {
 public:
  enum class Kind { Io, InvalidService, InvalidClient, ConfigChanged, PlanMismatch, NoBackup, ChangedSinceApply };

  static CoreError io(std::string system_description) { return {Kind::Io, std::move(system_description)}; }
  static CoreError io(const std::error_code& error);
  static CoreError invalid_service(std::string text) { return {Kind::InvalidService, std::move(text)}; }
  static CoreError invalid_client(std::string text) { return {Kind::InvalidClient, std::move(text)}; }
  static CoreError config_changed() { return {Kind::ConfigChanged, {}}; }
  static CoreError plan_mismatch() { return {Kind::PlanMismatch, {}}; }
  static CoreError no_backup() { return {Kind::NoBackup, {}}; }
  // A rollback found the file changed since its apply wrote it, and left it alone.
  static CoreError changed_since_apply() { return {Kind::ChangedSinceApply, {}}; }

  Kind kind() const { return kind_; }
  // The carried text: the system's description for Io, the reason for Invalid*.
  const std::string& detail() const { return detail_; }
  // "文件操作失败：…", "服务配置无效：…", "客户端配置无效：…", ...
  std::string display() const;

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

}  // namespace tavo
