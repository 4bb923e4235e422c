#pragma once

#include "context.h"

namespace tavo::testing {

// The portal and relay addresses that tests of the portal rules expect.
inline constexpr const char* kProductionOrigin = "https://127.0.0.1:17401";
inline constexpr const char* kTestOrigin = "https://localhost:17401";
inline constexpr const char* kRouteRelayBase = "https://127.0.0.1:17402/v1";

inline Context portal_context() {
  Context context;
  context.settings.portal_production_origin = kProductionOrigin;
  context.settings.portal_test_origin = kTestOrigin;
  context.settings.route_relay_api_base = kRouteRelayBase;
  return context;
}

}  // namespace tavo::testing
