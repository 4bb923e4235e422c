#pragma once

#include <filesystem>
#include <string_view>

#include "core/client_adapter.h"

namespace tavo::core::claude_desktop {

// Names our profile file ("<id>.json") and our entry in a library's _meta.json.
inline constexpr std::string_view kGatewayProfileId = "3f7a1c2e-8b4d-4e6a-9c1f-0000000f24a1";

// True when the library's _meta.json mentions the gateway profile id anywhere.
bool profile_written(const std::filesystem::path& library);

}  // namespace tavo::core::claude_desktop

namespace tavo {

// Claude Desktop is configured only through its gateway profile (module claude_desktop):
// this adapter detects and inspects it, and refuses to plan a file change.
class ClaudeDesktopAdapter final : public ClientAdapter {
 public:
  explicit ClaudeDesktopAdapter(ClientPaths paths)
      : ClientAdapter(std::move(paths)), library_(this->paths().config_path) {}

  ClientKind kind() const override { return ClientKind::Claude; }
  CoreResult<Inspection> inspect() const override;
  CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const override;
  CoreResult<core::ChangePlan> plan_clear() const override;
  Detection detect() const override;

 private:
  std::filesystem::path library_;
};

}  // namespace tavo
