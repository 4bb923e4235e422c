#pragma once

#include <string>

#include "core/client_kind.h"

namespace tavo {

// The project, portal and client of the current connection (stored as account.json).
struct BillingContext {
  std::string project_slug;
  std::string portal_origin;
  ClientKind preferred_client = ClientKind::Codex;
  bool operator==(const BillingContext&) const = default;
};

}  // namespace tavo
