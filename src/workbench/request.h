#pragma once

#include <filesystem>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "workbench/operation.h"

namespace tavo::workbench {

// Runs one operation against the state in `folder` and the portal at `origin`: answers
// localKey (and session while signed out) from the files, sends the rest, and keeps the
// session and key files in step with what the portal answered. The caller holds
// SESSION_LOCK.
Result<json::Value> request_at(const std::filesystem::path& folder, std::string_view origin, Operation operation,
                               const json::Value& body);

}  // namespace tavo::workbench
