/*
 * Turns core errors into user-facing Chinese messages; an Io error can also be built from a system
 * error code through the platform's text for that code.
 */
#include "core/core_error.h"

#include "platform/os_error.h"

namespace tavo {

CoreError CoreError::io(const std::error_code& error) { return io(platform::os_error_text(error)); }

std::string CoreError::display() const {
  switch (kind_) {
    case Kind::Io:
      return "文件操作失败：" + detail_;
    case Kind::InvalidService:
      return "服务配置无效：" + detail_;
    case Kind::InvalidClient:
      return "客户端配置无效：" + detail_;
    case Kind::ConfigChanged:
      return "配置文件在预览后被其他程序修改，请重新预览";
    case Kind::PlanMismatch:
      return "变更计划与当前客户端不匹配";
    case Kind::NoBackup:
      return "没有可用的备份文件";
    case Kind::ChangedSinceApply:
      return "配置文件在写入后又被其他程序修改，为免覆盖这些修改，没有回滚。如需撤下 TAVO 配置，请使用「清除配置」：它只移除 "
             "TAVO 受管配置，其他设置保持不变。";
  }
  // Reached only for a kind value outside the enumeration, since the switch above has a case for
  // each named kind.
  return {};
}

}  // namespace tavo
