#pragma once

#include <string>

#include "core/model.h"
#include "platform/json.h"

namespace tavo::configuration {

// The outcome of one successful client change as the page receives it: from applying a
// deployment, clearing a client or restoring the saved connection, each with its message.
struct ApplyResult {
  ApplyReceipt receipt;
  std::string message;

  // clientId, clientName, success (true), message, configPath, backupPath (null when
  // the change created the file).
  json::Ordered to_json() const;
};

}  // namespace tavo::configuration
