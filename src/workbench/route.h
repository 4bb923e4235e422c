#pragma once

#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "workbench/operation.h"

namespace tavo::workbench {

enum class Method { Get, Post };

// Where an operation goes on the new-workbench portal.
struct Route {
  std::string path;  // appended to the portal origin unchanged
  Method method = Method::Get;
  bool needs_token = false;  // carries the stored session's bearer token
  bool operator==(const Route&) const = default;
};

// The route of an operation; the body supplies the page number and the request id, and
// is checked here only as far as it shapes the path. Pure.
Result<Route> route(Operation operation, const json::Value& body);

}  // namespace tavo::workbench
