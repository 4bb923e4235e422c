/*
 * Serialises one client change for the page; success is fixed to true, and a receipt without a
 * backup path yields a null backupPath.
 */
#include "configuration/apply_result.h"

namespace tavo::configuration {

json::Ordered ApplyResult::to_json() const {
  return {{"clientId", client_id(receipt.kind)},
          {"clientName", display_name(receipt.kind)},
          {"success", true},
          {"message", message},
          {"configPath", receipt.config_path.string()},
          {"backupPath", receipt.backup_path ? json::Ordered(receipt.backup_path->string()) : json::Ordered(nullptr)}};
}

}  // namespace tavo::configuration
